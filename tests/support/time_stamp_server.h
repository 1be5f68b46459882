// A time-stamp authority on 127.0.0.1 for one test: answers RFC 3161
// requests with tokens that OpenSSL's TS code makes under a GOST TSA
// certificate of its own root, records each request, and can be told to
// answer otherwise.
//
//   TimeStampServer tsa;                        // HTTP; TimeStampServer tsa(&tls.server) for HTTPS
//   ... tsa.Url() ...                           // "http://127.0.0.1:<port>/tsa"
//   tsa.SetAnswer(TimeStampServer::Answer::kRejection);
//   tsa.SetResponder([&](const Bytes& request) { ... });   // any other answer
//   tsa.Requests()[0].body                      // the DER request as it came
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/test_http_server.h"
#include "tests/support/test_pki.h"

namespace varnock::testing {

class TimeStampServer {
 public:
  enum class Answer {
    kToken,          // a granted response with the token
    kShort,          // the first 20 octets of one
    kRejection,      // status rejection, no token
    kGarbage,        // octets that are no response
    kNotSignedData,  // granted, with a "token" of content type data
    kOtherNonce,     // a token for another nonce
    kOtherImprint,   // a token over another digest
    kBadSignature,   // a token whose signature does not verify
    kOversized,      // a token of more than 32768 octets
    kSlowly,         // a token, after 10 seconds
    kNothing,        // no answer at all
  };

  explicit TimeStampServer(const TlsIdentity* tls = nullptr);

  void SetAnswer(Answer answer);
  // Answers what `respond` makes of each request (its DER) from now on.
  void SetResponder(std::function<Bytes(const Bytes& request)> respond);

  std::string Url() const { return m_server.Origin() + "/tsa"; }
  int Port() const { return m_server.Port(); }
  std::vector<HttpExchange> Requests() const { return m_server.Requests(); }
  const TestAuthority& Root() const { return m_root; }
  const TestCertificate& Tsa() const { return m_tsa; }

  // The response to a DER request, as the server would give it.
  Bytes Respond(const Bytes& request, Answer answer) const;

 private:
  HttpReply Reply(const HttpExchange& exchange);

  TestAuthority m_root;
  TestCertificate m_tsa;
  std::mutex m_mutex;
  Answer m_answer = Answer::kToken;
  std::function<Bytes(const Bytes&)> m_responder;
  TestHttpServer m_server;  // last: it calls back into the members above
};

}  // namespace varnock::testing
