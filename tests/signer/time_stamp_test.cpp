// The time-stamp client against a loopback TSA: the request on the wire,
// the token the peer accepts, where it goes in the signature, and every
// response that must not be taken.
#include <gtest/gtest.h>
#include <openssl/cms.h>

#include "frame/streams.h"
#include "platform/crypt/der_writer.h"
#include "platform/crypt/hashing.h"
#include "platform/crypt/openssl_handles.h"
#include "signer/signature_builder.h"
#include "signer/time_stamp_client.h"
#include "tests/crypt/signed_message_test_support.h"
#include "tests/support/time_stamp_server.h"

namespace varnock::testing {
namespace {

using platform::crypt::CryptAttribute;
using platform::crypt::SignedMessage;
using platform::crypt::testing::Document;
using platform::crypt::testing::PeerAccepts;
using platform::crypt::testing::SigningChain;
using Answer = TimeStampServer::Answer;

// The unsigned attribute that carries a signature's time-stamp token, as RFC 3161 defines it.
constexpr char kTokenAttribute[] = "1.2.840.113549.1.9.16.2.14";

// Lets a call pass the parts as a braced list and works out the length from them; tag 0x30 gives a
// SEQUENCE, 0x04 an OCTET STRING, 0x02 an INTEGER.
Bytes Element(std::uint8_t tag, std::vector<Bytes> parts) {
  return platform::crypt::DerElementOf(tag, parts);
}

// Returns an empty list both for a signer without such attributes and for an index that has no
// signer.
std::vector<CryptAttribute> UnsignedAttributes(const Bytes& signature, DWORD index = 0) {
  SignedMessage message;
  EXPECT_TRUE(message.Update(signature, true));
  const auto signer = message.Signer(index);
  return signer ? signer->unauthenticated_attributes : std::vector<CryptAttribute>{};
}

std::vector<Bytes> EmbeddedCertificatesOf(const Bytes& signature) {
  SignedMessage message;
  EXPECT_TRUE(message.Update(signature, true));
  std::vector<Bytes> certificates;
  for (DWORD i = 0; i < message.CertificateCount().value_or(0); ++i) {
    certificates.push_back(*message.EncodedCertificate(i));
  }
  return certificates;
}

// The value the time stamp covers. It stays the same when a token is added, as the token goes
// among the unsigned attributes. The message must have at least one signer.
Bytes SignatureValue(const Bytes& signature) {
  SignedMessage message;
  EXPECT_TRUE(message.Update(signature, true));
  return message.Signer(0)->encrypted_hash;
}

// `openssl ts -verify` of a token over the data, against the TSA's root.
::testing::AssertionResult TsPeerAccepts(const TemporaryProfile& profile, const Bytes& token,
                                         const Bytes& data, const TestAuthority& root) {
  // The configuration loads OpenSSL's gost engine, without which the command could not check GOST
  // signatures and digests. It is passed in the environment of this one command.
  const std::string config = profile.PathFor("openssl-gost.cnf");
  WriteFile(config,
            "openssl_conf = o\n[o]\nengines = e\n[e]\ngost = g\n[g]\nengine_id = gost\n"
            "default_algorithms = ALL\n");
  const std::string pem = root.Certificate().Pem();
  WriteFile(profile.PathFor("tsa-root.pem"), Bytes(pem.begin(), pem.end()));
  WriteFile(profile.PathFor("token.der"), token);
  WriteFile(profile.PathFor("stamped.bin"), data);
  // -token_in says that the file is a bare token, not a whole response, and -data makes the
  // command digest the stamped octets itself. Standard error is joined to the output so that a
  // failure message shows the reason.
  const auto result =
      RunCommand("OPENSSL_CONF='" + config + "' openssl ts -verify -token_in -in '" +
                 profile.PathFor("token.der") + "' -data '" + profile.PathFor("stamped.bin") +
                 "' -CAfile '" + profile.PathFor("tsa-root.pem") + "' 2>&1");
  if (result.exit_status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "openssl ts -verify: " << result.output;
}

// Sign makes a detached signature over m_document, the tests stamp it through m_tsa, and the
// helpers above read the result back. m_chain is built from m_profile, so m_profile stays declared
// before it.
class TimeStamp : public ::testing::Test {
 protected:
  // The chain is a parameter so that a test can sign with a second one. The stream is made anew
  // for each call, so each signature covers the document from its start.
  Bytes Sign(const SigningChain& chain) {
    TMemoryStream content(m_document);
    const TDetachedSignature signature =
        BuildDetachedSignature(content, chain.Certificates(), chain.key);
    EXPECT_EQ(signature.Error, "");
    return signature.Signature;
  }

  TemporaryProfile m_profile;
  SigningChain m_chain{m_profile, KeyType::kGost2012_256};
  TimeStampServer m_tsa;
  Bytes m_document = Document(5000);
};

TEST_F(TimeStamp, TheRequestOnTheWire) {
  Bytes signature = Sign(m_chain);
  ASSERT_TRUE(AddTimeStamp(signature, m_tsa.Url(), false));
  const auto requests = m_tsa.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpExchange& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.version, "HTTP/1.0");
  EXPECT_EQ(request.path, "/tsa");
  // A copy is sorted, as the order of the headers is not under test. The spelling is: "Host" sorts
  // first because capitals precede small letters in ASCII, and 'L' comes before 'T' in the other
  // two.
  auto headers = request.headers;
  std::sort(headers.begin(), headers.end());
  const std::vector<std::pair<std::string, std::string>> expected_headers = {
      {"Host", "127.0.0.1:" + std::to_string(m_tsa.Port())},
      {"content-Length", std::to_string(request.body.size())},
      {"content-Type", "application/timestamp-query"}};
  EXPECT_EQ(headers, expected_headers);

  const Bytes body(request.body.begin(), request.body.end());
  // Makes sure that the offsets from the end below stay inside the body.
  ASSERT_GT(body.size(), 11u);
  // The request ends with the nonce's 8 octets and the 3 octets of a BOOLEAN, so the nonce runs
  // from 11 to 3 octets before the end.
  const Bytes nonce(body.end() - 11, body.end() - 3);
  // The imprint is the digest of the signature value, not of the document. It can be taken after
  // stamping because the token leaves that value alone.
  const auto imprint_digest = platform::crypt::HashCertificate(
      platform::crypt::CALG_GR3411_2012_256, SignatureValue(signature));
  ASSERT_TRUE(imprint_digest);
  // Version 1, the imprint with an algorithm identifier that has no parameters, the nonce and the
  // BOOLEAN. The nonce differs from request to request, so it is copied from the body; the rest is
  // fixed. A nonce of another length would make the rebuilt request differ.
  const Bytes expected =
      Element(0x30, {Bytes{0x02, 0x01, 0x01},
                     Element(0x30, {Element(0x30, {*platform::crypt::DerOid("1.2.643.7.1.1.2.2")}),
                                    Element(0x04, {*imprint_digest})}),
                     Element(0x02, {nonce}), Bytes{0x01, 0x01, 0x01}});
  EXPECT_EQ(body, expected);
  // With no octet FF, the nonce cannot begin with FF followed by a set high bit, which is one of
  // the two forms DER forbids as longer than needed.
  for (const std::uint8_t octet : nonce) EXPECT_NE(octet, 0xFF);
  // The other such form is a leading 00 before an octet below 80: 00 7F would have to be written
  // as 7F.
  EXPECT_FALSE(nonce[0] == 0 && nonce[1] < 0x80);
}

TEST_F(TimeStamp, ThePeersAcceptTheTokenAndTheStampedSignature) {
  // Kept unstamped, to give the value the token must cover and the certificates to compare with.
  const Bytes signature = Sign(m_chain);
  Bytes stamped = signature;
  ASSERT_TRUE(AddTimeStamp(stamped, m_tsa.Url(), false));
  const auto attributes = UnsignedAttributes(stamped);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].oid, kTokenAttribute);
  ASSERT_EQ(attributes[0].values.size(), 1u);
  EXPECT_TRUE(
      TsPeerAccepts(m_profile, attributes[0].values[0], SignatureValue(signature), m_tsa.Root()));
  // The token must not disturb the signature it is added to.
  EXPECT_TRUE(PeerAccepts(m_profile, stamped, m_document, {&m_chain.root}));
  // The TSA's certificate is not added to the signature's own certificates.
  EXPECT_EQ(EmbeddedCertificatesOf(stamped), EmbeddedCertificatesOf(signature));
}

TEST_F(TimeStamp, AStampedSignatureIsKeptUnlessASecondIsAsked) {
  Bytes stamped = Sign(m_chain);
  ASSERT_TRUE(AddTimeStamp(stamped, m_tsa.Url(), false));
  Bytes again = stamped;
  // With a stamp present and no second one asked, the call succeeds without going to the server,
  // so the request count below is still one.
  EXPECT_TRUE(AddTimeStamp(again, m_tsa.Url(), false));
  EXPECT_EQ(again, stamped);
  EXPECT_EQ(m_tsa.Requests().size(), 1u);

  ASSERT_TRUE(AddTimeStamp(again, m_tsa.Url(), true));
  const auto attributes = UnsignedAttributes(again);
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0], UnsignedAttributes(stamped)[0]);  // the first stays first
  EXPECT_EQ(attributes[1].oid, kTokenAttribute);
  // The second request has its own nonce, so its token differs from the first.
  EXPECT_NE(attributes[1].values, attributes[0].values);
}

TEST_F(TimeStamp, OnlyTheFirstOfTwoSignersIsStamped) {
  // Another key type and another chain, so the merged message has two distinct signers.
  const SigningChain second(m_profile, KeyType::kGost2012_512);
  SignedMessage merged;
  ASSERT_TRUE(merged.Update(Sign(m_chain), true));
  SignedMessage other;
  ASSERT_TRUE(other.Update(Sign(second), true));
  // Signer 0 of the second signature is appended to the first message and becomes its signer 1.
  ASSERT_TRUE(merged.AddEncodedSigner(*other.EncodedSigner(0)));
  Bytes signature = *merged.Encoded();
  ASSERT_TRUE(AddTimeStamp(signature, m_tsa.Url(), false));
  EXPECT_EQ(UnsignedAttributes(signature, 0).size(), 1u);
  EXPECT_TRUE(UnsignedAttributes(signature, 1).empty());
}

TEST_F(TimeStamp, HttpsWithoutAPortGoesTo443) {
  const TlsAuthority tls;
  // The server's root has to be trusted, or the TLS connection would fail before a request is
  // sent.
  m_profile.Install(tls.root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  TimeStampServer tsa(&tls.server);
  // Leads connections meant for port 443 to the port the test server really has. The mapping names
  // 443, so a client that chose another port would not reach this server.
  const ScopedEnvironment mapping("VARNOCK_TEST_CONNECT_TO",
                                  "127.0.0.1:443:127.0.0.1:" + std::to_string(tsa.Port()));
  Bytes signature = Sign(m_chain);
  // No port is given, and the mixed case checks that the scheme is recognised whatever its
  // letters.
  EXPECT_TRUE(AddTimeStamp(signature, "hTTps://127.0.0.1/tsa", false));
  EXPECT_EQ(tsa.Requests().size(), 1u);
}

// The name becomes part of the test's name, so it holds letters and digits only.
struct RefusedAnswer {
  const char* name;
  Answer answer;
};

class TimeStampRefused : public TimeStamp, public ::testing::WithParamInterface<RefusedAnswer> {};

TEST_P(TimeStampRefused, LeavesTheSignatureAsItWas) {
  // The silent and slow answers end by time-out, so this is set before the request and holds until
  // the test ends.
  const ScopedEnvironment timeouts("VARNOCK_HTTP_TIMEOUTS", "1000,1000,500");
  m_tsa.SetAnswer(GetParam().answer);
  const Bytes signature = Sign(m_chain);
  Bytes octets = signature;
  EXPECT_FALSE(AddTimeStamp(octets, m_tsa.Url(), false));
  EXPECT_EQ(octets, signature);
  // One request shows that the server was reached and that a refused answer is not asked for
  // again.
  EXPECT_EQ(m_tsa.Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Signer, TimeStampRefused,
    ::testing::Values(RefusedAnswer{"Short", Answer::kShort},
                      RefusedAnswer{"Rejection", Answer::kRejection},
                      RefusedAnswer{"Garbage", Answer::kGarbage},
                      RefusedAnswer{"NotSignedData", Answer::kNotSignedData},
                      // A token for another request, planted by anyone on the path.
                      RefusedAnswer{"OtherNonce", Answer::kOtherNonce},
                      RefusedAnswer{"OtherImprint", Answer::kOtherImprint},
                      RefusedAnswer{"BadSignature", Answer::kBadSignature},
                      // Cut at 32768 octets by the one read.
                      RefusedAnswer{"Oversized", Answer::kOversized},
                      RefusedAnswer{"Slow", Answer::kSlowly},
                      RefusedAnswer{"Silent", Answer::kNothing}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TimeStamp, AServerThatIsDownGivesNoToken) {
  Bytes signature = Sign(m_chain);
  const Bytes before = signature;
  const ClosedLoopbackPort closed;
  // On failure the function returns false and leaves the signature as it was, the same as for a
  // refused answer.
  EXPECT_FALSE(AddTimeStamp(signature, closed.Origin() + "/tsa", false));
  EXPECT_EQ(signature, before);
}

TEST_F(TimeStamp, AnOversizedTokenIsLongerThanOneRead) {
  Bytes signature = Sign(m_chain);
  ASSERT_TRUE(AddTimeStamp(signature, m_tsa.Url(), false));
  // The recorded request is answered by calling Respond directly, without HTTP, so the full length
  // of the answer can be seen. This guards the Oversized case above: were the answer 32768 octets
  // or shorter, it would no longer be cut.
  const std::string request = m_tsa.Requests()[0].body;
  EXPECT_GT(m_tsa.Respond(Bytes(request.begin(), request.end()), Answer::kOversized).size(),
            32768u);
}

// A granted response: 30 82 LL LL, the status 30 03 02 01 00, the token.
constexpr std::size_t kStatusAt = 4;
// The status element starts at 4 and its octets are 30 03 02 01 00, so the value is at 4 + 4 = 8
// and the token begins at 9.
constexpr std::size_t kStatusValueAt = 8;
constexpr std::size_t kTokenAt = 9;
// The GOST R 34.11-2012 digest of 256 bits, whose result has 32 octets.
constexpr char kDigestOid[] = "1.2.643.7.1.1.2.2";
// The content type that marks the signed content of a time-stamp token.
constexpr char kTstInfoOid[] = "1.2.840.113549.1.9.16.1.4";
constexpr char kDataOid[] = "1.2.840.113549.1.7.1";

// Lengths are not adjusted, so an outer length copied from a response may no longer fit what
// follows it. Use Response when the outer length has to be right.
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// Tail and Head with the same number split the octets without gap or overlap; the number must not
// exceed their size.
Bytes Tail(const Bytes& octets, std::size_t from) {
  return Bytes(octets.begin() + static_cast<std::ptrdiff_t>(from), octets.end());
}
Bytes Head(const Bytes& octets, std::size_t count) {
  return Bytes(octets.begin(), octets.begin() + static_cast<std::ptrdiff_t>(count));
}

// A length field in long form: 84 announces four length octets, which here give 4294967295. Adding
// an offset to that overflows 32 bits, so a reader has to compare it with what is left before it
// adds.
const Bytes kHuge = {0x84, 0xFF, 0xFF, 0xFF, 0xFF};
// A SEQUENCE with the INTEGER 0, the status "granted".
const Bytes kGranted = {0x30, 0x03, 0x02, 0x01, 0x00};

// Checks the layout the fixed offsets rely on: an outer length in the form 82 LL LL and the plain
// granted status. If the server's answer changed shape, the damaged cases would otherwise change
// the wrong octets.
Bytes Granted(const TimeStampServer& tsa, const Bytes& request) {
  Bytes response = tsa.Respond(request, Answer::kToken);
  EXPECT_EQ(Head(response, 2), (Bytes{0x30, 0x82}));
  EXPECT_EQ(Bytes(response.begin() + kStatusAt, response.begin() + kTokenAt), kGranted);
  return response;
}

Bytes TokenOf(const Bytes& response) {
  return Tail(response, kTokenAt);
}

// A response of a status information and whatever follows it.
Bytes Response(const Bytes& status, const Bytes& rest) {
  // The outer length is computed afresh, so whatever is wrong with such a response lies in the
  // status or the rest. An empty `rest` gives a response without a token.
  return Element(0x30, {status, rest});
}

// One octet is replaced and no length changes: status 2 turns 30 03 02 01 00 into 30 03 02 01 02.
Bytes WithStatus(Bytes response, std::uint8_t status) {
  response[kStatusValueAt] = status;
  return response;
}

// The request changed to name another digest algorithm for the same
// digest: our request has the nonce as its third field, 8 octets.
Bytes WithDigestOid(const Bytes& request, const Bytes& digest, const std::string& oid) {
  // Just the last 11 octets of the request are read, so any input of at least that length will do.
  const Bytes nonce(request.end() - 11, request.end() - 3);
  const Bytes algorithm = Element(0x30, {*platform::crypt::DerOid(oid)});
  return Element(0x30,
                 {Bytes{0x02, 0x01, 0x01}, Element(0x30, {algorithm, Element(0x04, {digest})}),
                  Element(0x02, {nonce}), Bytes{0x01, 0x01, 0x01}});
}

// The token with its one signer in it twice.
Bytes WithTwoSigners(const Bytes& token) {
  SignedMessage message;
  EXPECT_TRUE(message.Update(token, true));
  // Both signers are genuine, so a refusal can come only from their number.
  EXPECT_TRUE(message.AddEncodedSigner(*message.EncodedSigner(0)));
  return *message.Encoded();
}

Bytes EncapsulatedContent(const Bytes& token) {
  SignedMessage message;
  EXPECT_TRUE(message.Update(token, true));
  return *message.Content();
}

using CmsPtr = platform::crypt::OpenSslOwner<CMS_ContentInfo, CMS_ContentInfo_free>;

// Signed data of the content under the given content type, signed by the
// TSA with its certificate in the message, as a token is.
Bytes SignedByTsa(const TimeStampServer& tsa, const Bytes& content, const char* content_type) {
  // The BIO reads from `content` without copying it, so `content` has to last until CMS_final.
  const platform::crypt::BioPtr input(
      BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  // CMS_PARTIAL leaves the message open so that the content type can be set before signing.
  // CMS_BINARY keeps line ends in the content from being translated, and since CMS_DETACHED is not
  // given, the content is embedded.
  const unsigned flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
  const CmsPtr cms(
      CMS_sign(tsa.Tsa().Native(), tsa.Tsa().Key()->Native(), nullptr, nullptr, flags));
  EXPECT_TRUE(cms);
  // The 1 accepts numeric OIDs only, not names.
  const platform::crypt::Asn1ObjectPtr type(OBJ_txt2obj(content_type, 1));
  // Set before CMS_final, because the content type is also a signed attribute and the signature
  // made there has to cover it.
  EXPECT_EQ(CMS_set1_eContentType(cms.get(), type.get()), 1);
  EXPECT_EQ(CMS_final(cms.get(), input.get(), nullptr, flags), 1);
  unsigned char* der = nullptr;
  // With `der` null, the call allocates the buffer; `owner` frees it after the result has been
  // copied.
  const int length = i2d_CMS_ContentInfo(cms.get(), &der);
  EXPECT_GT(length, 0);
  const platform::crypt::OpenSslBufferPtr owner(der);
  return Bytes(der, der + length);
}

// `respond` runs when the client's request arrives, so its answer can carry the right nonce.
// `taken` is false by default: a case expects refusal unless it says otherwise.
struct ResponseCase {
  const char* name;
  std::function<Bytes(const TimeStampServer& tsa, const Bytes& request)> respond;
  bool taken = false;
};

// A case made from the granted response to the request.
ResponseCase Damaged(const char* name, std::function<Bytes(const Bytes& granted)> damage,
                     bool taken = false) {
  // `damage` is captured by value, as the returned case outlives this call.
  return {name,
          [damage](const TimeStampServer& tsa, const Bytes& request) {
            return damage(Granted(tsa, request));
          },
          taken};
}

ResponseCase Answered(const char* name, Answer answer) {
  return {name, [answer](const TimeStampServer& tsa, const Bytes& request) {
            return tsa.Respond(request, answer);
          }};
}

// A granted status around a token made from the granted one.
ResponseCase Retokened(const char* name,
                       std::function<Bytes(const TimeStampServer& tsa, const Bytes& token)> make,
                       bool taken = false) {
  return {name,
          [make](const TimeStampServer& tsa, const Bytes& request) {
            // The outer length is computed afresh around the new token, so the token is the one
            // thing that differs from a sound response.
            return Response(kGranted, make(tsa, TokenOf(Granted(tsa, request))));
          },
          taken};
}

// The accepted cases also serve as controls. "Granted" shows that the undamaged response is taken,
// and "TheTstInfoSignedAgain" that a token made by SignedByTsa is, so the refusals built in the
// same way come from the change they make.
std::vector<ResponseCase> ResponseCases() {
  return {
      Damaged(
          "Granted", [](const Bytes& r) { return r; }, true),
      Damaged(
          "GrantedWithModifications", [](const Bytes& r) { return WithStatus(r, 1); }, true),
      // The outline skips the outer length; the token stands on its own.
      Damaged(
          "HugeOuterLength",
          [](const Bytes& r) {
            return Joined({{0x30}, kHuge, Tail(r, kStatusAt)});
          },
          true),
      Damaged(
          "IndefiniteOuterLength",
          [](const Bytes& r) {
            // 80 opens the indefinite form. No end marker is added, and the response is still
            // taken because the outer length is not used.
            return Joined({{0x30, 0x80}, Tail(r, kStatusAt)});
          },
          true),
      Damaged("FiveOctetOuterLength",
              [](const Bytes& r) {
                // Five length octets are refused although four are accepted above, even where the
                // value itself is not used.
                return Joined({{0x30, 0x85, 0, 0, 0, 0, 0}, Tail(r, kStatusAt)});
              }),
      Retokened(
          "TheTstInfoSignedAgain",
          [](const TimeStampServer& tsa, const Bytes& token) {
            return SignedByTsa(tsa, EncapsulatedContent(token), kTstInfoOid);
          },
          true),
      // Anything but granted carries no token that counts, whatever follows.
      Damaged("Rejection", [](const Bytes& r) { return WithStatus(r, 2); }),
      Damaged("Waiting", [](const Bytes& r) { return WithStatus(r, 3); }),
      Damaged("RevocationWarning", [](const Bytes& r) { return WithStatus(r, 4); }),
      Damaged("RevocationNotification", [](const Bytes& r) { return WithStatus(r, 5); }),
      Damaged("StatusNotAnInteger",
              [](const Bytes& r) {
                // The value is still 0, but tag 0A makes it an ENUMERATED.
                return Response({0x30, 0x03, 0x0A, 0x01, 0x00}, TokenOf(r));
              }),
      Damaged("StatusOfTwoOctets",
              [](const Bytes& r) {
                // Zero written in two octets; the status has to be an INTEGER of one.
                return Response({0x30, 0x04, 0x02, 0x02, 0x00, 0x00}, TokenOf(r));
              }),
      Damaged("EmptyStatus",
              [](const Bytes& r) {
                return Response({0x30, 0x00}, TokenOf(r));
              }),
      Answered("RejectionWithoutToken", Answer::kRejection),
      {"GrantedWithoutToken",
       [](const TimeStampServer&, const Bytes&) {
         // Status granted with a text of 40 octets after it, so the response is not merely short:
         // it is well formed and has no token.
         return Response(Element(0x30, {Bytes{0x02, 0x01, 0x00},
                                        Element(0x30, {Element(0x0C, {Bytes(40, 'x')})})}),
                         {});
       }},
      Answered("OtherNonce", Answer::kOtherNonce),
      Answered("OtherImprint", Answer::kOtherImprint),
      {"OtherImprintAlgorithm",
       [](const TimeStampServer& tsa, const Bytes& request) {
         // The digest is the 32 octets of 01 that Taken sends, and SHA-256 has the same length.
         // Only the algorithm's OID tells this imprint from the one requested.
         return tsa.Respond(WithDigestOid(request, Bytes(32, 1), "2.16.840.1.101.3.4.2.1"),
                            Answer::kToken);
       }},
      Answered("BadSignature", Answer::kBadSignature),
      Answered("NotSignedData", Answer::kNotSignedData),
      Retokened("TwoSigners",
                [](const TimeStampServer&, const Bytes& token) { return WithTwoSigners(token); }),
      Retokened("ContentNotTstInfo",
                [](const TimeStampServer& tsa, const Bytes& token) {
                  // The right content under the plain data type: the type itself has to be
                  // checked.
                  return SignedByTsa(tsa, EncapsulatedContent(token), kDataOid);
                }),
      Retokened("TstInfoTypeOverOtherContent",
                [](const TimeStampServer& tsa, const Bytes&) {
                  // The reverse: the right type over a SEQUENCE that holds just a version.
                  return SignedByTsa(tsa, Element(0x30, {Bytes{0x02, 0x01, 0x01}}), kTstInfoOid);
                }),
      Answered("Short", Answer::kShort),
      Damaged("HugeStatusLength",
              [](const Bytes& r) {
                // The status element is replaced by 30 and the huge length, and the token follows
                // at once.
                return Joined({Head(r, kStatusAt), {0x30}, kHuge, Tail(r, kTokenAt)});
              }),
      Damaged(
          "FiveOctetStatusLength",
          [](const Bytes& r) {
            // The tail starts three octets before the token, at 02 01 00, so the five-octet length
            // of 3 is correct. What is refused is the form of the length, not its value.
            return Joined({Head(r, kStatusAt), {0x30, 0x85, 0, 0, 0, 0, 3}, Tail(r, kTokenAt - 3)});
          }),
      Damaged("IndefiniteStatus",
              [](const Bytes& r) {
                // The indefinite form closed properly by 00 00, yet not accepted for the status.
                return Joined({Head(r, kStatusAt),
                               {0x30, 0x80, 0x02, 0x01, 0x00, 0x00, 0x00},
                               Tail(r, kTokenAt)});
              }),
      Damaged("HugeTokenLength",
              [](const Bytes& r) {
                // The token's own header is 30 82 LL LL, so its content resumes 4 octets on.
                return Joined({Head(r, kTokenAt), {0x30}, kHuge, Tail(r, kTokenAt + 4)});
              }),
      Damaged("HugeContentTypeLength",
              [](const Bytes& r) {
                // After the token's 4 octets of header comes its content type, 06 09 and nine
                // octets of OID: 11 octets, all replaced by a tag and the huge length.
                return Joined({Head(r, kTokenAt + 4), {0x06}, kHuge, Tail(r, kTokenAt + 4 + 11)});
              }),
      Damaged("CutInTheStatus",
              [](const Bytes& r) {
                // Six octets keep the outer header and 30 03, so the status is read as 30 30 30,
                // which does not begin with an INTEGER.
                return Joined({Head(r, 6), Bytes(30, 0x30)});
              }),
      // The token ends where its own length says; what follows is no part of it.
      Damaged(
          "TrailingOctets",
          [](const Bytes& r) {
            return Joined({r, Bytes(40, 0)});
          },
          true),
      Damaged(
          "TrailingCrLf",
          [](const Bytes& r) {
            return Joined({r, {'\r', '\n'}});
          },
          true),
      Damaged("ThirtyTwoTags", [](const Bytes&) { return Bytes(32, 0x30); }),
      Damaged("Empty", [](const Bytes&) { return Bytes(); }),
  };
}

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const ResponseCase& response, std::ostream* out) {
  *out << response.name;
}

// These tests call RequestTimeStampToken directly through Taken, so a verdict on a response does
// not depend on a signature. The inherited signing chain and server are still there for the tests
// that stamp.
class TimeStampResponse : public TimeStamp, public ::testing::WithParamInterface<ResponseCase> {
 protected:
  // The client's verdict on the answer `respond` makes to its request.
  bool Taken(std::function<Bytes(const Bytes& request)> respond) {
    m_tsa.SetResponder(std::move(respond));
    Bytes token;
    // The digest is fixed, 32 octets of 01; the case with another imprint algorithm repeats it.
    const bool taken = RequestTimeStampToken(m_tsa.Url(), kDigestOid, Bytes(32, 1), token);
    // Holds for both outcomes: a refused answer must leave no token behind, and an accepted one
    // must give some octets.
    EXPECT_EQ(token.empty(), !taken);
    return taken;
  }
};

TEST_P(TimeStampResponse, IsTakenOnlyWhenSound) {
  const auto& respond = GetParam().respond;
  EXPECT_EQ(Taken([&](const Bytes& request) { return respond(m_tsa, request); }), GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(Signer, TimeStampResponse, ::testing::ValuesIn(ResponseCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// A server that ends its answer with a CR LF or pads it: the token taken,
// and the one the signature gets, are the element alone, as the peer reads it.
TEST_F(TimeStampResponse, OctetsAfterTheTokenAreLeftOut) {
  const Bytes signature = Sign(m_chain);
  // The last trailer is a complete, empty SEQUENCE, so it cannot be dropped just for being
  // malformed.
  for (const Bytes& trailer : {Bytes{'\r', '\n'}, Bytes(40, 0), Bytes{0x30, 0x00}}) {
    SCOPED_TRACE(::testing::PrintToString(trailer));
    Bytes granted;
    m_tsa.SetResponder([&](const Bytes& request) {
      // Filled in when a request arrives. AddTimeStamp below sends a second request and overwrites
      // it, so the first token is compared before that call.
      granted = Granted(m_tsa, request);
      return Joined({granted, trailer});
    });
    Bytes token;
    ASSERT_TRUE(RequestTimeStampToken(m_tsa.Url(), kDigestOid, Bytes(32, 1), token));
    EXPECT_EQ(token, TokenOf(granted));

    Bytes stamped = signature;
    ASSERT_TRUE(AddTimeStamp(stamped, m_tsa.Url(), false));
    const auto attributes = UnsignedAttributes(stamped);
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes[0].values, std::vector<Bytes>{TokenOf(granted)});
    EXPECT_TRUE(
        TsPeerAccepts(m_profile, attributes[0].values[0], SignatureValue(signature), m_tsa.Root()));
  }
}

// Where each element of a DER encoding starts and ends, the constructed
// ones looked into, the first and last offset left out.
void ElementBoundaries(const Bytes& der, std::size_t begin, std::size_t end,
                       std::vector<std::size_t>& boundaries) {
  std::size_t at = begin;
  // An element needs at least a tag and one length octet; fewer octets than that end the walk.
  while (at + 2 <= end) {
    const std::uint8_t tag = der[at];
    std::size_t length = der[at + 1];
    std::size_t header = 2;
    // In the long form the low seven bits count the length octets: 82 01 F4 gives count 2, length
    // 500 and a header of 4 octets.
    if (length & 0x80) {
      const std::size_t count = length & 0x7F;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = length << 8 | der[at + 2 + i];
      header += count;
    }
    const std::size_t next = at + header + length;
    // An element that runs past its container ends the walk at this level.
    if (next > end) return;
    if (at > 0) boundaries.push_back(at);
    // Bit 20 marks a constructed element, whose content is again a series of elements.
    if (tag & 0x20) ElementBoundaries(der, at + header, next, boundaries);
    // The end of one element is the start of the next, so most offsets are entered twice; the
    // caller sorts them and removes the repeats.
    if (next < der.size()) boundaries.push_back(next);
    at = next;
  }
}

// The one read may bring a response cut anywhere; every cut at the edge of
// an element (where a cut is easiest to miss) must be refused.
TEST_F(TimeStampResponse, CutAtAnyElementBoundaryIsRefused) {
  // A stand-alone sample, made without the client. WithDigestOid reads just the last 11 octets of
  // its first argument, so eleven octets of 01 are enough and give a nonce of eight.
  const Bytes sample = Granted(m_tsa, WithDigestOid(Bytes(11, 1), Bytes(32, 1), kDigestOid));
  std::vector<std::size_t> cuts;
  ElementBoundaries(sample, 0, sample.size(), cuts);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // Fails if the walk stopped early and left too few cuts to prove anything.
  ASSERT_GT(cuts.size(), 50u);
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " octets");
    // The offsets come from the sample, but the octets that are cut answer the client's own
    // request. The nonce therefore matches, and the cut is the reason for the refusal.
    EXPECT_FALSE(Taken([&](const Bytes& request) { return Head(Granted(m_tsa, request), cut); }));
  }
  // The same response uncut is taken, so the refusals above are not due to the set-up.
  EXPECT_TRUE(Taken([&](const Bytes& request) { return Granted(m_tsa, request); }));
}

}  // namespace
}  // namespace varnock::testing
