// Responses made with OpenSSL's TS code.
#include "tests/support/time_stamp_server.h"

#include <openssl/ts.h>

#include <stdexcept>

#include "platform/crypt/der_writer.h"
#include "platform/crypt/openssl_handles.h"

namespace varnock::testing {
namespace {

using platform::crypt::Asn1IntegerPtr;
using platform::crypt::Asn1ObjectPtr;
using platform::crypt::BioPtr;
using platform::crypt::DerElementOf;
using platform::crypt::OpenSslBufferPtr;
using platform::crypt::OpenSslOwner;
using platform::crypt::X509StackPtr;
using TsReqPtr = OpenSslOwner<TS_REQ, TS_REQ_free>;
using TsRespPtr = OpenSslOwner<TS_RESP, TS_RESP_free>;
using TsRespCtxPtr = OpenSslOwner<TS_RESP_CTX, TS_RESP_CTX_free>;

// Answers time-stamp requests over HTTP or HTTPS, either with a token signed by a TSA under a root
// of its own or with a chosen kind of bad answer. For each exchange Reply copies the settings
// under the mutex, handles silence and delay, and passes the body to the responder if one is set,
// otherwise to Respond. Respond writes some answers by hand; for the rest OpenSSL builds the
// response, from a request changed beforehand by Altered or with the finished octets damaged
// afterwards.
template <class T>
T* Checked(T* value, const char* call) {
  if (value == nullptr) throw std::runtime_error(std::string(call) + " failed");
  return value;
}
void Checked(int result, const char* call) {
  if (result <= 0) throw std::runtime_error(std::string(call) + " failed");
}

const EVP_MD* Digest(int nid) {
  return Checked(EVP_get_digestbynid(nid), "EVP_get_digestbynid");
}

// PKIStatusInfo of a status and a text.
Bytes StatusInfo(std::uint8_t status, const std::string& text) {
  // An INTEGER status and a SEQUENCE holding one UTF8String. Status 0 with "granted" gives 30 0E,
  // then 02 01 00, then 30 09 0C 07 and the seven letters. The status must stay below 0x80, or its
  // single octet would read as negative.
  const Bytes parts[] = {DerElementOf(0x02, Bytes{status}),
                         DerElementOf(0x30, DerElementOf(0x0C, Bytes(text.begin(), text.end())))};
  return DerElementOf(0x30, parts);
}

// The request changed as the answer wants the token to differ from it.
Bytes Altered(const Bytes& request, TimeStampServer::Answer answer) {
  // The decoder advances the pointer it is given, so it gets a copy.
  const unsigned char* cursor = request.data();
  TsReqPtr parsed(d2i_TS_REQ(nullptr, &cursor, static_cast<long>(request.size())));
  if (!parsed) return request;  // OpenSSL answers it with a rejection
  if (answer == TimeStampServer::Answer::kOtherNonce) {
    const Asn1IntegerPtr nonce(Checked(ASN1_INTEGER_new(), "ASN1_INTEGER_new"));
    Checked(ASN1_INTEGER_set(nonce.get(), 4242), "ASN1_INTEGER_set");
    // Replaces the request's nonce, or adds one where there was none. The request stores a copy,
    // so `nonce` is still freed here.
    Checked(TS_REQ_set_nonce(parsed.get(), nonce.get()), "TS_REQ_set_nonce");
  } else if (answer == TimeStampServer::Answer::kOtherImprint) {
    // `digest` is part of `parsed`, so setting it below changes the request itself.
    ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(TS_REQ_get_msg_imprint(parsed.get()));
    Bytes changed(ASN1_STRING_get0_data(digest),
                  ASN1_STRING_get0_data(digest) + ASN1_STRING_length(digest));
    // One bit differs and the length stays: OpenSSL rejects an imprint whose length does not fit
    // its algorithm, and no token would come back.
    changed[0] ^= 0x01;
    Checked(ASN1_OCTET_STRING_set(digest, changed.data(), static_cast<int>(changed.size())),
            "ASN1_OCTET_STRING_set");
  } else {
    // For the other answers the request goes on octet for octet, not encoded anew.
    return request;
  }
  unsigned char* der = nullptr;
  const int length = i2d_TS_REQ(parsed.get(), &der);
  Checked(length, "i2d_TS_REQ");
  const OpenSslBufferPtr owner(der);
  return Bytes(der, der + length);
}

}  // namespace

// Members are initialised in the order the class declares them, so m_root must stand before m_tsa,
// and m_server after everything Reply uses, as a request may come once it listens. The handler
// keeps `this`, so the object must stay where it is.
TimeStampServer::TimeStampServer(const TlsIdentity* tls)
    : m_root(TestAuthority::CreateRoot(
          CertificateSpec()
              .WithSubject(Name().CommonName("TSA Root"))
              .WithValidity(std::time(nullptr) - 86400, std::time(nullptr) + 3650L * 86400))),
      m_tsa(m_root.Issue(CertificateSpec()
                             .WithSubject(Name().CommonName("Test TSA"))
                             .WithKeyUsage({"digitalSignature", "nonRepudiation"})
                             .WithExtendedKeyUsage({"critical", "1.3.6.1.5.5.7.3.8"}))),
      m_server([this](const HttpExchange& exchange) { return Reply(exchange); }, tls) {}

void TimeStampServer::SetAnswer(Answer answer) {
  const std::lock_guard lock(m_mutex);
  m_answer = answer;
  // Reply prefers a responder to the answer, so without this an earlier one would hide the new
  // answer.
  m_responder = nullptr;
}

void TimeStampServer::SetResponder(std::function<Bytes(const Bytes& request)> respond) {
  const std::lock_guard lock(m_mutex);
  // The answer set before stays in force for timing: after kNothing the responder is never called,
  // and after kSlowly its reply is still delayed.
  m_responder = std::move(respond);
}

HttpReply TimeStampServer::Reply(const HttpExchange& exchange) {
  Answer answer;
  std::function<Bytes(const Bytes&)> responder;
  {
    // Copies let the lock go before the reply is made, so a responder may itself call the setters;
    // a change takes effect from the next request.
    const std::lock_guard lock(m_mutex);
    answer = m_answer;
    responder = m_responder;
  }
  HttpReply reply;
  reply.headers = {{"Content-Type", "application/timestamp-reply"}};
  if (answer == Answer::kNothing) {
    reply.silent = true;
    return reply;
  }
  if (answer == Answer::kSlowly) reply.delay = std::chrono::seconds(10);
  const Bytes request(exchange.body.begin(), exchange.body.end());
  const Bytes body = responder ? responder(request) : Respond(request, answer);
  reply.body.assign(body.begin(), body.end());
  return reply;
}

Bytes TimeStampServer::Respond(const Bytes& request, Answer answer) const {
  switch (answer) {
    case Answer::kRejection:
      // Status 2 is a rejection, and the response ends there with no token.
      return DerElementOf(0x30, StatusInfo(2, "the request is refused by the policy of this TSA"));
    case Answer::kGarbage: {
      const std::string text = "<html><body>Service Temporarily Unavailable</body></html>";
      return Bytes(text.begin(), text.end());
    }
    case Answer::kNotSignedData: {
      // ContentInfo of type data (1.2.840.113549.1.7.1) with some octets.
      const Bytes data_oid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
      // The status says granted and the token has the outer form of a ContentInfo, but the wrong
      // type. The OID takes 11 octets and the wrapped 40 take 44, so the sequence holds 55.
      const Bytes token[] = {data_oid, DerElementOf(0xA0, DerElementOf(0x04, Bytes(40, 0x55)))};
      const Bytes response[] = {StatusInfo(0, "granted"), DerElementOf(0x30, token)};
      return DerElementOf(0x30, response);
    }
    default:
      break;
  }
  const TsRespCtxPtr context(Checked(TS_RESP_CTX_new(), "TS_RESP_CTX_new"));
  // OpenSSL accepts only a certificate fit for time stamping, which is why the constructor asks
  // for a critical extended key usage.
  Checked(TS_RESP_CTX_set_signer_cert(context.get(), m_tsa.Native()),
          "TS_RESP_CTX_set_signer_cert");
  Checked(TS_RESP_CTX_set_signer_key(context.get(), m_tsa.Key()->Native()),
          "TS_RESP_CTX_set_signer_key");
  // Has to suit the TSA's key, the 256-bit GOST default; another key type needs another digest
  // here.
  Checked(TS_RESP_CTX_set_signer_digest(context.get(), Digest(NID_id_GostR3411_2012_256)),
          "TS_RESP_CTX_set_signer_digest");
  const Asn1ObjectPtr policy(Checked(OBJ_txt2obj("1.2.643.2.2.38.4", 1), "OBJ_txt2obj"));
  // Used when the request names no policy. No others are added, so a request for a different one
  // is rejected.
  Checked(TS_RESP_CTX_set_def_policy(context.get(), policy.get()), "TS_RESP_CTX_set_def_policy");
  for (const int nid :
       {NID_id_GostR3411_2012_256, NID_id_GostR3411_2012_512, NID_id_GostR3411_94, NID_sha256}) {
    // The digests a request's imprint may use; OpenSSL rejects others.
    Checked(TS_RESP_CTX_add_md(context.get(), Digest(nid)), "TS_RESP_CTX_add_md");
  }
  if (answer == Answer::kOversized) {
    X509StackPtr extra(Checked(sk_X509_new_null(), "sk_X509_new_null"));
    for (int i = 0; i < 80; ++i) {
      Checked(sk_X509_push(extra.get(), m_root.Certificate().Native()), "sk_X509_push");
    }
    // The context takes its own references. OpenSSL puts these certificates in the token only if
    // the request asks for certificates.
    Checked(TS_RESP_CTX_set_certs(context.get(), extra.get()), "TS_RESP_CTX_set_certs");
    // The stack borrows the certificates: only the stack itself goes.
    while (sk_X509_num(extra.get()) > 0) sk_X509_pop(extra.get());
  }
  // Must outlive `input`, which reads these octets in place.
  const Bytes asked = Altered(request, answer);
  const BioPtr input(
      Checked(BIO_new_mem_buf(asked.data(), static_cast<int>(asked.size())), "BIO_new_mem_buf"));
  // The token repeats the nonce and imprint of `asked`, so a change by Altered shows up against
  // the client's own request. A request OpenSSL refuses still gives a response, with a rejection
  // status.
  const TsRespPtr response(
      Checked(TS_RESP_create_response(context.get(), input.get()), "TS_RESP_create_response"));
  unsigned char* der = nullptr;
  const int length = i2d_TS_RESP(response.get(), &der);
  Checked(length, "i2d_TS_RESP");
  const OpenSslBufferPtr owner(der);
  Bytes octets(der, der + length);
  // The outer length still announces the whole response, so decoding runs out of octets.
  if (answer == Answer::kShort) octets.resize(20);
  if (answer == Answer::kBadSignature) octets.back() ^= 0x01;  // the signature ends the token
  return octets;
}

}  // namespace varnock::testing
