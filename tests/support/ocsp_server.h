// An OCSP responder on loopback (an ephemeral port of 127.0.0.1): each
// request POSTed to /ocsp is answered by `openssl ocsp -reqin ... -respout`
// (with the GOST engine) over an index of the authority's certificates,
// signed by the authority or by the signer it is given. It can also replay
// its previous response (a stale nonce), answer garbage or never answer.
//
//   OcspServer responder(profile);
//   responder.AnswerFor(authority);
//   TestCertificate signer = authority.Issue(
//       CertificateSpec().WithOcspResponder(responder.Url()));
//   responder.Revoke(signer);
#pragma once

#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/pem.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/openssl_peer.h"
#include "tests/support/temporary_profile.h"
#include "tests/support/test_pki.h"

namespace varnock::testing {

class OcspServer {
 public:
  enum class Mode {
    kAnswer,   // openssl ocsp's response to the request
    kReplay,   // the response to the request before
    kGarbage,  // a body that is no response
    kSilent,   // no answer until the server stops
  };

  explicit OcspServer(const TemporaryProfile& profile)
      : m_openssl(GostOpenssl(profile)), m_folder(profile.PathFor("ocsp-responder")) {
    RunCommand("mkdir -p '" + m_folder + "'");
    m_server.Post("/ocsp", [this](const httplib::Request& request, httplib::Response& response) {
      Answer(request, response);
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::yield();
  }
  ~OcspServer() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_woken.notify_all();
    m_server.stop();
    m_thread.join();
  }
  OcspServer(const OcspServer&) = delete;
  OcspServer& operator=(const OcspServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/ocsp"; }

  // The authority whose certificates it answers for, signing with the
  // authority's key until told otherwise.
  void AnswerFor(const TestAuthority& authority) {
    {
      std::lock_guard lock(m_mutex);
      WriteText(m_folder + "/ca.pem", authority.Certificate().Pem());
    }
    SignWith(authority.Certificate());
  }
  // The certificate whose key signs the responses (it is put in them).
  void SignWith(const TestCertificate& signer) {
    std::lock_guard lock(m_mutex);
    WriteText(m_folder + "/signer.pem", signer.Pem());
    FILE* file = std::fopen((m_folder + "/signer.key").c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot write the responder's key");
    const int written =
        PEM_write_PrivateKey(file, signer.Key()->Native(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
    if (written != 1) throw std::runtime_error("PEM_write_PrivateKey failed");
  }
  // The index says good of the certificate, or revoked; a certificate it
  // does not list is unknown. Its entries are told apart by their serials.
  void Approve(const TestCertificate& certificate) { List(certificate, false); }
  void Revoke(const TestCertificate& certificate) { List(certificate, true); }
  void Use(Mode mode) {
    std::lock_guard lock(m_mutex);
    m_mode = mode;
  }
  int Requests() const { return m_requests; }
  // The DER of the last response openssl made.
  Bytes LastResponse() {
    std::lock_guard lock(m_mutex);
    return Bytes(m_last.begin(), m_last.end());
  }

 private:
  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  void List(const TestCertificate& certificate, bool revoked) {
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.Native()), nullptr);
    char* hex = BN_bn2hex(serial);
    std::lock_guard lock(m_mutex);
    m_index += std::string(revoked ? "R" : "V") + "\t491231000000Z\t" +
               (revoked ? "240101000000Z" : "") + "\t" + hex + "\tunknown\t/CN=" + hex + "\n";
    OPENSSL_free(hex);
    BN_free(serial);
  }

  void Answer(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(m_mutex);
    ++m_requests;
    if (m_mode == Mode::kSilent) {
      m_woken.wait(lock, [this] { return m_stopping; });
      return;
    }
    if (m_mode == Mode::kGarbage) {
      response.set_content("no response", "application/ocsp-response");
      return;
    }
    if (m_mode == Mode::kAnswer || m_last.empty()) {
      WriteText(m_folder + "/index.txt", m_index);
      WriteText(m_folder + "/request.der", request.body);
      const CommandResult made =
          RunCommand(m_openssl + " ocsp -index '" + m_folder + "/index.txt' -CA '" + m_folder +
                     "/ca.pem' -rsigner '" + m_folder + "/signer.pem' -rkey '" + m_folder +
                     "/signer.key' -reqin '" + m_folder + "/request.der' -respout '" + m_folder +
                     "/response.der' -ndays 1 >/dev/null 2>&1");
      if (made.exit_status != 0) throw std::runtime_error("openssl ocsp failed");
      std::ifstream in(m_folder + "/response.der", std::ios::binary);
      m_last.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    response.set_content(m_last, "application/ocsp-response");
  }

  const std::string m_openssl;
  const std::string m_folder;
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_woken;
  bool m_stopping = false;
  Mode m_mode = Mode::kAnswer;
  std::string m_index;
  std::string m_last;
  std::atomic<int> m_requests{0};
};

}  // namespace varnock::testing
