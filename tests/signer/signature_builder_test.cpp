// The detached signature builder: the real peer accepts its signatures, and
// the decoded message holds exactly what the builder puts in it.
#include "signer/signature_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/crypt/hashing.h"
#include "signer/signing_certificate.h"
#include "tests/crypt/signed_message_test_support.h"

namespace varnock {
namespace {

using namespace varnock::testing;
using platform::crypt::Certificate;
using platform::crypt::CryptAttribute;
using platform::crypt::SignedMessage;
using platform::crypt::testing::Document;
using platform::crypt::testing::PeerAccepts;
using platform::crypt::testing::SigningChain;

// The text in why is printed when the peer rejects a signature, to name the chunk boundary that
// the size was picked for.
struct BuildCase {
  KeyType key_type;
  std::size_t document_size;
  const char* why;
};

// The sizes sit on the edges of 256 KiB chunks. 256u << 10 is 262,144, exactly one chunk, so the
// end is marked by an empty one. (3u << 20) + 1 is 3,145,729, which is 12 times 262,144 plus one
// octet.
const BuildCase kBuildCases[] = {
    {KeyType::kGost2012_256, 0, "an empty file: one final empty chunk"},
    {KeyType::kGost2012_256, 256u << 10, "one full chunk, then an empty final one"},
    {KeyType::kGost2012_256, (3u << 20) + 1, "twelve full chunks, then one octet"},
    {KeyType::kGost2012_512, 0, "an empty file with a 512-bit key"},
    {KeyType::kGost2012_512, 256u << 10, "one full chunk with a 512-bit key"},
    {KeyType::kGost2012_512, (3u << 20) + 1, "many chunks with a 512-bit key"},
};

class Builder : public ::testing::TestWithParam<BuildCase> {};

// A span has no equality operator, so the octets are copied into a vector before they are
// compared.
Bytes Encoded(std::span<const std::uint8_t> octets) {
  return Bytes(octets.begin(), octets.end());
}

TEST_P(Builder, PeerAcceptsAndTheMessageIsWhatTheBuilderSays) {
  const BuildCase& test = GetParam();
  TemporaryProfile profile;
  const SigningChain chain(profile, test.key_type);
  const Bytes document = Document(test.document_size);
  TMemoryStream content(document);

  const TDetachedSignature result =
      BuildDetachedSignature(content, chain.Certificates(), chain.key);
  ASSERT_EQ(result.Error, "");
  EXPECT_TRUE(PeerAccepts(profile, result.Signature, document, {&chain.root})) << test.why;

  // Acceptance by the peer does not show which fields were written, so the message is decoded here
  // and each field is compared with the certificate it should come from.
  SignedMessage message;
  ASSERT_TRUE(message.Update(result.Signature, true));
  EXPECT_EQ(message.InnerContentType(), "1.2.840.113549.1.7.1");
  ASSERT_EQ(message.SignerCount(), 1u);
  const auto signer = message.Signer(0);
  ASSERT_TRUE(signer);
  EXPECT_EQ(signer->issuer, Encoded(chain.context.IssuerName()));
  EXPECT_EQ(signer->serial_number, chain.context.SerialNumber());
  // The signer is named by issuer and serial number, so the alternative form, a key identifier,
  // has to stay empty.
  EXPECT_TRUE(signer->key_identifier.empty());
  EXPECT_EQ(signer->hash_algorithm.oid, chain.digest_oid);
  EXPECT_TRUE(signer->hash_algorithm.parameters.empty());
  // This field holds the algorithm of the public key itself with its parameters, not a combined
  // identifier of signature and digest.
  EXPECT_EQ(signer->hash_encryption_algorithm.oid, chain.context.PublicKeyAlgorithm());
  EXPECT_EQ(signer->hash_encryption_algorithm.parameters,
            Encoded(chain.context.PublicKeyParameters()));
  EXPECT_TRUE(signer->unauthenticated_attributes.empty());
  // The signature is detached and does not carry the document, so the octets must be supplied
  // again to check the digest.
  EXPECT_TRUE(message.VerifyContentDigest(0, document));

  const auto attributes = message.SignedAttributes(0);
  ASSERT_TRUE(attributes);
  std::vector<std::string> types;
  for (const CryptAttribute& attribute : *attributes) {
    types.push_back(attribute.oid);
    EXPECT_EQ(attribute.values.size(), 1u) << attribute.oid;
  }
  std::sort(types.begin(), types.end());
  // By the PKCS #9 registry these are the signing certificate, content type, message digest and
  // signing time. An attribute added to the builder fails here until it is listed.
  EXPECT_EQ(types, (std::vector<std::string>{"1.2.840.113549.1.9.16.2.47", "1.2.840.113549.1.9.3",
                                             "1.2.840.113549.1.9.4", "1.2.840.113549.1.9.5"}));
  for (const CryptAttribute& attribute : *attributes) {
    if (attribute.oid == kSigningCertificateV2Oid) {
      EXPECT_EQ(attribute.values[0], BuildSigningCertificateV2(chain.context, false));
    }
    if (attribute.oid == "1.2.840.113549.1.9.5") {
      // The signing time is encoded as UTCTime: one octet of tag 0x17, one of length and 13
      // characters in the form YYMMDDHHMMSSZ, 15 in all. The size is asserted before the first
      // octet is read.
      ASSERT_EQ(attribute.values[0].size(), 15u);
      EXPECT_EQ(attribute.values[0][0], 0x17);
    }
  }

  // Asserted because the loop below reads exactly three entries. They must come in the order they
  // were given.
  ASSERT_EQ(message.CertificateCount(), 3u);
  const std::vector<Certificate> given = chain.Certificates();
  for (DWORD i = 0; i < 3; ++i)
    EXPECT_EQ(message.EncodedCertificate(i), Encoded(given[i].Der())) << i;
}

// The prefix keeps these cases in a suite named KeysAndSizes/Builder. The plain TEST(Builder, ...)
// cases use another fixture class, and GoogleTest does not allow two classes in one suite.
INSTANTIATE_TEST_SUITE_P(KeysAndSizes, Builder, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase>& test_case) {
                           return std::string(test_case.param.key_type == KeyType::kGost2012_512
                                                  ? "Gost512_"
                                                  : "Gost256_") +
                                  std::to_string(test_case.param.document_size);
                         });

TEST(Builder, EachSignerInTurnCarriesItsOwnSigningCertificate) {
  TemporaryProfile profile;
  const SigningChain first(profile, KeyType::kGost2012_256);
  const SigningChain second(profile, KeyType::kGost2012_512);
  // The first chain comes back after the second, so an attribute kept from an earlier call would
  // show up in either direction. The two key types differ as well.
  for (const SigningChain* chain : {&first, &second, &first}) {
    TMemoryStream content(Document(10));
    const TDetachedSignature result = BuildDetachedSignature(content, {chain->context}, chain->key);
    ASSERT_EQ(result.Error, "");
    SignedMessage message;
    ASSERT_TRUE(message.Update(result.Signature, true));
    const auto attributes = message.SignedAttributes(0);
    ASSERT_TRUE(attributes);
    const auto found = std::find_if(attributes->begin(), attributes->end(), [](const auto& a) {
      return a.oid == kSigningCertificateV2Oid;
    });
    // Must stop the test, since the next line dereferences the iterator.
    ASSERT_NE(found, attributes->end());
    EXPECT_EQ(found->values[0], BuildSigningCertificateV2(chain->context, false));
  }
}

TEST(Builder, KeysWithoutADigestGiveTheContextMessage) {
  for (const KeyType type : {KeyType::kGost2001, KeyType::kRsa}) {
    TemporaryProfile profile;
    const TestAuthority root = TestAuthority::CreateRoot(CertificateSpec().WithKey(type));
    const TestCertificate signer = root.Issue(CertificateSpec().WithKey(type));
    const Certificate context = profile.Install(signer, Location::kCurrentUser);
    // The key opens normally, so the error below comes from building the signature and not from
    // access to the key.
    const auto key = platform::crypt::KeyProvider::AcquireForCertificate(context);
    ASSERT_TRUE(key);
    TMemoryStream content(Bytes{1, 2, 3});
    const TDetachedSignature result = BuildDetachedSignature(content, {context}, *key);
    EXPECT_EQ(result.Error, "Ошибка создания контекста подписи.");
    EXPECT_TRUE(result.Signature.empty());
  }
}

// A stream that holds more octets than it can read.
class FailingStream final : public TStream {
 public:
  // Gives out at most m_readable octets in total and then returns 0 without throwing. Read in
  // pieces of 262,144 it yields four full ones, then 5 octets, then nothing.
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min<std::size_t>(buffer.size(), m_readable - m_position);
    m_position += count;
    return count;
  }
  std::size_t Write(std::span<const std::uint8_t>) override { return 0; }
  // Answers position queries without moving anything. Seek(0, End) gives 3,145,728, so a caller
  // that measures the stream this way expects more than Read will deliver.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    if (origin == SeekOrigin::End) return static_cast<std::int64_t>(kSize) + offset;
    return static_cast<std::int64_t>(m_position) + (origin == SeekOrigin::Current ? offset : 0);
  }

 private:
  static constexpr std::size_t kSize = 3u << 20;
  // 1,048,581 octets, which leaves 2,097,147 of the announced size unreadable.
  std::size_t m_readable = (1u << 20) + 5;
  std::size_t m_position = 0;
};

TEST(Builder, AReadThatFailsIsRaisedNotSigned) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  FailingStream content;
  // A read that ends before the announced size must raise EReadError. Taken for the end of the
  // file, it would give a valid signature over a shortened document. An exception of another type
  // also fails the test.
  try {
    BuildDetachedSignature(content, {chain.context}, chain.key);
    FAIL() << "no error";
  } catch (const EReadError& error) {
    EXPECT_EQ(error.Message(), "Stream read error");
  }
}

TEST(Builder, MoreThanElevenCertificatesAreRefused) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  // Twelve is the first count refused, and removing one entry gives eleven, the largest accepted.
  // Copies of one certificate are enough, as the builder does not reject duplicates.
  std::vector<Certificate> certificates(12, chain.context);
  TMemoryStream content(Bytes{});
  EXPECT_EQ(BuildDetachedSignature(content, certificates, chain.key).Error,
            "Ошибка создания контекста подписи.");
  certificates.pop_back();
  EXPECT_EQ(BuildDetachedSignature(content, certificates, chain.key).Error, "");
}

}  // namespace
}  // namespace varnock
