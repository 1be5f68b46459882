// A CRL distribution point on loopback (an ephemeral port of 127.0.0.1),
// serving at /ca.crl what it is given, and counting the requests; GET
// /elsewhere redirects to a file URL.
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/test_pki.h"

namespace varnock::testing {

class CrlServer {
 public:
  CrlServer() {
    m_server.Get("/ca.crl", [this](const httplib::Request&, httplib::Response& response) {
      ++m_requests;
      response.status = m_status;
      response.set_content(std::string(m_body.begin(), m_body.end()), "application/pkix-crl");
    });
    m_server.Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("file:///etc/passwd");
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::yield();
  }
  ~CrlServer() {
    m_server.stop();
    m_thread.join();
  }
  CrlServer(const CrlServer&) = delete;
  CrlServer& operator=(const CrlServer&) = delete;

  std::string Url(const std::string& path = "/ca.crl") const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  // What the next requests get: the body with the status.
  void Serve(Bytes body, int status = 200) {
    m_body = std::move(body);
    m_status = status;
  }
  int Requests() const { return m_requests; }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  Bytes m_body;
  int m_status = 404;
  std::atomic<int> m_requests{0};
};

}  // namespace varnock::testing
