// An HTTP or HTTPS server on 127.0.0.1 for one test: an ephemeral port, a
// handler that decides each reply, and every request recorded as it
// arrived.
//
//   TestHttpServer server([](const HttpExchange& request) {
//     return HttpReply{.status = 404, .body = "missing"};
//   });
//   ... "http://127.0.0.1:" + std::to_string(server.Port()) + "/x" ...
//   server.Requests()[0].headers
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_pki.h"

namespace varnock::testing {

struct HttpExchange {
  std::string method;
  std::string path;  // with the query
  std::string version;
  // The request's headers as sent, in order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of a header, found without regard to case.
  std::optional<std::string> Header(const std::string& name) const;
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waited before answering.
  std::chrono::milliseconds delay{0};
  // No answer at all until the server stops.
  bool silent = false;
  // The body's length is announced whole but the connection is dropped
  // after this many octets.
  std::optional<std::size_t> cut_after;
};

// The certificate and key a TLS server presents.
struct TlsIdentity {
  TestCertificate certificate;
};

class TestHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpExchange&)>;

  // Listens until destroyed; with `tls`, HTTPS with that identity.
  explicit TestHttpServer(Handler handler, const TlsIdentity* tls = nullptr);
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;
  ~TestHttpServer();

  int Port() const;
  // "http://127.0.0.1:<port>" or "https://..." without a trailing "/".
  std::string Origin() const;
  std::vector<HttpExchange> Requests() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// A loopback port that refuses every connection: bound, never listening,
// and held for the object's life so that no other server is given it.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

  int Port() const { return m_port; }
  // "http://127.0.0.1:<port>" without a trailing "/".
  std::string Origin() const;

 private:
  int m_fd;
  int m_port = 0;
};

// A root for TLS servers and a server certificate for 127.0.0.1 from it
// (P-256 keys, which TLS libraries accept at every security level).
struct TlsAuthority {
  TlsAuthority();
  TestAuthority root;
  TlsIdentity server;
};

}  // namespace varnock::testing
