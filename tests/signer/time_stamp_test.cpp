// The time-stamp client against a loopback TSA: the request on the wire,
// the token the peer accepts, where it goes in the signature, and every
// response that must not be taken.
#include <gtest/gtest.h>

#include "frame/streams.h"
#include "platform/crypt/der_writer.h"
#include "platform/crypt/hashing.h"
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

constexpr char kTokenAttribute[] = "1.2.840.113549.1.9.16.2.14";

Bytes Element(std::uint8_t tag, std::vector<Bytes> parts) {
  return platform::crypt::DerElementOf(tag, parts);
}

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

Bytes SignatureValue(const Bytes& signature) {
  SignedMessage message;
  EXPECT_TRUE(message.Update(signature, true));
  return message.Signer(0)->encrypted_hash;
}

// `openssl ts -verify` of a token over the data, against the TSA's root.
::testing::AssertionResult TsPeerAccepts(const TemporaryProfile& profile, const Bytes& token,
                                         const Bytes& data, const TestAuthority& root) {
  const std::string config = profile.PathFor("openssl-gost.cnf");
  WriteFile(config,
            "openssl_conf = o\n[o]\nengines = e\n[e]\ngost = g\n[g]\nengine_id = gost\n"
            "default_algorithms = ALL\n");
  const std::string pem = root.Certificate().Pem();
  WriteFile(profile.PathFor("tsa-root.pem"), Bytes(pem.begin(), pem.end()));
  WriteFile(profile.PathFor("token.der"), token);
  WriteFile(profile.PathFor("stamped.bin"), data);
  const auto result =
      RunCommand("OPENSSL_CONF='" + config + "' openssl ts -verify -token_in -in '" +
                 profile.PathFor("token.der") + "' -data '" + profile.PathFor("stamped.bin") +
                 "' -CAfile '" + profile.PathFor("tsa-root.pem") + "' 2>&1");
  if (result.exit_status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "openssl ts -verify: " << result.output;
}

class TimeStamp : public ::testing::Test {
 protected:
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
  auto headers = request.headers;
  std::sort(headers.begin(), headers.end());
  const std::vector<std::pair<std::string, std::string>> expected_headers = {
      {"Host", "127.0.0.1:" + std::to_string(m_tsa.Port())},
      {"content-Length", std::to_string(request.body.size())},
      {"content-Type", "application/timestamp-query"}};
  EXPECT_EQ(headers, expected_headers);

  const Bytes body(request.body.begin(), request.body.end());
  ASSERT_GT(body.size(), 11u);
  const Bytes nonce(body.end() - 11, body.end() - 3);
  const auto imprint_digest = platform::crypt::HashCertificate(
      platform::crypt::CALG_GR3411_2012_256, SignatureValue(signature));
  ASSERT_TRUE(imprint_digest);
  const Bytes expected =
      Element(0x30, {Bytes{0x02, 0x01, 0x01},
                     Element(0x30, {Element(0x30, {*platform::crypt::DerOid("1.2.643.7.1.1.2.2")}),
                                    Element(0x04, {*imprint_digest})}),
                     Element(0x02, {nonce}), Bytes{0x01, 0x01, 0x01}});
  EXPECT_EQ(body, expected);
  for (const std::uint8_t octet : nonce) EXPECT_NE(octet, 0xFF);
  EXPECT_FALSE(nonce[0] == 0 && nonce[1] < 0x80);
}

TEST_F(TimeStamp, ThePeersAcceptTheTokenAndTheStampedSignature) {
  const Bytes signature = Sign(m_chain);
  Bytes stamped = signature;
  ASSERT_TRUE(AddTimeStamp(stamped, m_tsa.Url(), false));
  const auto attributes = UnsignedAttributes(stamped);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].oid, kTokenAttribute);
  ASSERT_EQ(attributes[0].values.size(), 1u);
  EXPECT_TRUE(
      TsPeerAccepts(m_profile, attributes[0].values[0], SignatureValue(signature), m_tsa.Root()));
  EXPECT_TRUE(PeerAccepts(m_profile, stamped, m_document, {&m_chain.root}));
  EXPECT_EQ(EmbeddedCertificatesOf(stamped), EmbeddedCertificatesOf(signature));
}

TEST_F(TimeStamp, AStampedSignatureIsKeptUnlessASecondIsAsked) {
  Bytes stamped = Sign(m_chain);
  ASSERT_TRUE(AddTimeStamp(stamped, m_tsa.Url(), false));
  Bytes again = stamped;
  EXPECT_TRUE(AddTimeStamp(again, m_tsa.Url(), false));
  EXPECT_EQ(again, stamped);
  EXPECT_EQ(m_tsa.Requests().size(), 1u);

  ASSERT_TRUE(AddTimeStamp(again, m_tsa.Url(), true));
  const auto attributes = UnsignedAttributes(again);
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0], UnsignedAttributes(stamped)[0]);  // the first stays first
  EXPECT_EQ(attributes[1].oid, kTokenAttribute);
  EXPECT_NE(attributes[1].values, attributes[0].values);
}

TEST_F(TimeStamp, OnlyTheFirstOfTwoSignersIsStamped) {
  const SigningChain second(m_profile, KeyType::kGost2012_512);
  SignedMessage merged;
  ASSERT_TRUE(merged.Update(Sign(m_chain), true));
  SignedMessage other;
  ASSERT_TRUE(other.Update(Sign(second), true));
  ASSERT_TRUE(merged.AddEncodedSigner(*other.EncodedSigner(0)));
  Bytes signature = *merged.Encoded();
  ASSERT_TRUE(AddTimeStamp(signature, m_tsa.Url(), false));
  EXPECT_EQ(UnsignedAttributes(signature, 0).size(), 1u);
  EXPECT_TRUE(UnsignedAttributes(signature, 1).empty());
}

TEST_F(TimeStamp, HttpsWithoutAPortGoesTo443) {
  const TlsAuthority tls;
  m_profile.Install(tls.root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  TimeStampServer tsa(&tls.server);
  const ScopedEnvironment mapping("VARNOCK_TEST_CONNECT_TO",
                                  "127.0.0.1:443:127.0.0.1:" + std::to_string(tsa.Port()));
  Bytes signature = Sign(m_chain);
  EXPECT_TRUE(AddTimeStamp(signature, "hTTps://127.0.0.1/tsa", false));
  EXPECT_EQ(tsa.Requests().size(), 1u);
}

struct RefusedAnswer {
  const char* name;
  Answer answer;
};

class TimeStampRefused : public TimeStamp, public ::testing::WithParamInterface<RefusedAnswer> {};

TEST_P(TimeStampRefused, LeavesTheSignatureAsItWas) {
  const ScopedEnvironment timeouts("VARNOCK_HTTP_TIMEOUTS", "1000,1000,500");
  m_tsa.SetAnswer(GetParam().answer);
  const Bytes signature = Sign(m_chain);
  Bytes octets = signature;
  EXPECT_FALSE(AddTimeStamp(octets, m_tsa.Url(), false));
  EXPECT_EQ(octets, signature);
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
  EXPECT_FALSE(AddTimeStamp(
      signature, "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/tsa", false));
  EXPECT_EQ(signature, before);
}

TEST_F(TimeStamp, AnOversizedTokenIsLongerThanOneRead) {
  Bytes signature = Sign(m_chain);
  ASSERT_TRUE(AddTimeStamp(signature, m_tsa.Url(), false));
  const std::string request = m_tsa.Requests()[0].body;
  EXPECT_GT(m_tsa.Respond(Bytes(request.begin(), request.end()), Answer::kOversized).size(),
            32768u);
}

struct DamagedResponse {
  const char* name;
  std::function<Bytes(const Bytes& granted)> damage;
};

// A granted response: 30 82 LL LL, the status 30 03 02 01 00, the token.
constexpr std::size_t kStatusAt = 4;
constexpr std::size_t kTokenAt = 9;

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Bytes Tail(const Bytes& octets, std::size_t from) {
  return Bytes(octets.begin() + static_cast<std::ptrdiff_t>(from), octets.end());
}
Bytes Head(const Bytes& octets, std::size_t count) {
  return Bytes(octets.begin(), octets.begin() + static_cast<std::ptrdiff_t>(count));
}

const Bytes kHuge = {0x84, 0xFF, 0xFF, 0xFF, 0xFF};

std::vector<DamagedResponse> DamagedResponses() {
  return {
      {"HugeOuterLength",
       [](const Bytes& r) {
         return Joined({{0x30}, kHuge, Tail(r, kStatusAt)});
       }},
      {"HugeStatusLength",
       [](const Bytes& r) {
         return Joined({Head(r, kStatusAt), {0x30}, kHuge, Tail(r, kTokenAt)});
       }},
      {"FiveOctetStatusLength",
       [](const Bytes& r) {
         return Joined({Head(r, kStatusAt), {0x30, 0x85, 0, 0, 0, 0, 3}, Tail(r, kTokenAt - 3)});
       }},
      {"IndefiniteStatus",
       [](const Bytes& r) {
         return Joined(
             {Head(r, kStatusAt), {0x30, 0x80, 0x02, 0x01, 0x00, 0x00, 0x00}, Tail(r, kTokenAt)});
       }},
      {"HugeTokenLength",
       [](const Bytes& r) {
         return Joined({Head(r, kTokenAt), {0x30}, kHuge, Tail(r, kTokenAt + 4)});
       }},
      {"HugeContentTypeLength",
       [](const Bytes& r) {
         return Joined({Head(r, kTokenAt + 4), {0x06}, kHuge, Tail(r, kTokenAt + 4 + 11)});
       }},
      {"CutInTheStatus",
       [](const Bytes& r) {
         return Joined({Head(r, 6), Bytes(30, 0x30)});
       }},
      {"CutInTheToken", [](const Bytes& r) { return Head(r, 64); }},
      {"CutByOneOctet", [](const Bytes& r) { return Head(r, r.size() - 1); }},
      {"TrailingOctets",
       [](const Bytes& r) {
         return Joined({r, Bytes(40, 0)});
       }},
      {"StatusFollowedByNothing",
       [](const Bytes&) {
         return Joined({{0x30, 0x22},
                        {0x30, 0x20, 0x02, 0x01, 0x00, 0x30, 0x1B, 0x0C, 0x19},
                        Bytes(25, 'x')});
       }},
      {"ThirtyTwoTags", [](const Bytes&) { return Bytes(32, 0x30); }},
      {"Empty", [](const Bytes&) { return Bytes(); }},
  };
}

class TimeStampDamaged : public TimeStamp, public ::testing::WithParamInterface<DamagedResponse> {};

TEST_P(TimeStampDamaged, GivesNoToken) {
  Bytes first = Sign(m_chain);
  ASSERT_TRUE(AddTimeStamp(first, m_tsa.Url(), false));
  const std::string request = m_tsa.Requests()[0].body;
  const Bytes granted = m_tsa.Respond(Bytes(request.begin(), request.end()), Answer::kToken);
  ASSERT_EQ(Head(granted, 2), (Bytes{0x30, 0x82}));
  ASSERT_EQ(Bytes(granted.begin() + kStatusAt, granted.begin() + kTokenAt),
            (Bytes{0x30, 0x03, 0x02, 0x01, 0x00}));
  m_tsa.SetResponse(GetParam().damage(granted));
  Bytes token;
  EXPECT_FALSE(RequestTimeStampToken(m_tsa.Url(), "1.2.643.7.1.1.2.2", Bytes(32, 1), token));
  EXPECT_TRUE(token.empty());
}

INSTANTIATE_TEST_SUITE_P(Signer, TimeStampDamaged, ::testing::ValuesIn(DamagedResponses()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace varnock::testing
