// The detached signed-message encoder: the real peer accepts what it
// writes, and the message holds exactly what the signer was described with.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/error_codes.h"
#include "platform/crypt/der_writer.h"
#include "platform/crypt/hashing.h"
#include "platform/crypt/signed_message.h"
#include "tests/crypt/signed_message_test_support.h"

namespace platform::crypt::testing {
namespace {

struct SigningCase {
  KeyType key_type;
  std::size_t document_size;
  const char* why;
};

const SigningCase kSigningCases[] = {
    {KeyType::kGost2012_256, 0, "an empty file: one final empty chunk"},
    {KeyType::kGost2012_256, 1u << 20, "one full chunk, then an empty final one"},
    {KeyType::kGost2012_256, (3u << 20) + 1, "three full chunks and one octet"},
    {KeyType::kGost2012_512, 0, "an empty file with a 512-bit key"},
    {KeyType::kGost2012_512, 1u << 20, "one full chunk with a 512-bit key"},
    {KeyType::kGost2012_512, (3u << 20) + 1, "four chunks with a 512-bit key"},
};

class DetachedSigning : public ::testing::TestWithParam<SigningCase> {};

TEST_P(DetachedSigning, PeerAcceptsAndTheMessageHoldsWhatWasGiven) {
  const SigningCase& test = GetParam();
  TemporaryProfile profile;
  const SigningChain chain(profile, test.key_type);
  const ALG_ID hash_algorithm =
      test.key_type == KeyType::kGost2012_512 ? CALG_GR3411_2012_512 : CALG_GR3411_2012_256;
  const Bytes certificate_hash = *HashCertificate(hash_algorithm, chain.context.Der());
  ASSERT_EQ(certificate_hash.size(), test.key_type == KeyType::kGost2012_512 ? 64u : 32u);
  const std::vector<CryptAttribute> given = {
      {std::string(szOID_RSA_signingTime), {SigningTime()}},
      {kSigningCertificateV2Oid, {SigningCertificateV2(chain, certificate_hash)}}};
  const std::vector<Certificate> certificates = chain.Certificates();
  std::vector<Bytes> given_order;
  given_order.reserve(certificates.size());
  for (const Certificate& certificate : certificates) {
    given_order.emplace_back(certificate.Der().begin(), certificate.Der().end());
  }
  ASSERT_FALSE(std::is_sorted(given_order.begin(), given_order.end())) << "a SET OF order";

  auto encoder = SignedMessageEncoder::OpenDetached(
      {chain.context, &chain.key, chain.digest_oid, given, {}}, certificates);
  ASSERT_TRUE(encoder) << std::hex << GetLastError();
  const Bytes document = Document(test.document_size);
  const Bytes signature = StreamAndEncode(*encoder, document);

  EXPECT_TRUE(PeerAccepts(profile, signature, document, {&chain.root})) << test.why;

  // The layout as written: detached data, one digest algorithm without
  // parameters, the certificates as given.
  const auto layout = internal::ReadSignedData(signature);
  ASSERT_TRUE(layout && layout->is_signed_data);
  const Bytes data_oid = *DerOid(std::string(szOID_RSA_data));
  EXPECT_EQ(layout->encapsulated_content_info, Der(0x30, {data_oid}));
  const Bytes digest_algorithm = Der(0x30, {*DerOid(chain.digest_oid)});
  EXPECT_EQ(layout->digest_algorithms, std::vector<Bytes>{digest_algorithm});
  EXPECT_EQ(layout->certificates, given_order);
  EXPECT_TRUE(layout->crls.empty());
  ASSERT_EQ(layout->signers.size(), 1u);
  EXPECT_EQ(layout->signers[0].digest_algorithm, digest_algorithm);

  SignedMessage message;
  ASSERT_TRUE(message.Update(signature, true)) << std::hex << GetLastError();
  EXPECT_EQ(message.Type(), CMSG_SIGNED);
  EXPECT_EQ(message.InnerContentType(), std::string(szOID_RSA_data));
  EXPECT_EQ(message.IsDetached(), true);
  EXPECT_EQ(message.Encoded(), signature);  // decoding and encoding again changes nothing
  ASSERT_EQ(message.SignerCount(), 1u);
  const auto signer = message.Signer(0);
  ASSERT_TRUE(signer);
  EXPECT_EQ(signer->version, 1u);
  EXPECT_EQ(signer->issuer,
            Bytes(chain.context.IssuerName().begin(), chain.context.IssuerName().end()));
  EXPECT_EQ(signer->serial_number, chain.context.SerialNumber());
  EXPECT_EQ(signer->serial_number,
            (Bytes{static_cast<std::uint8_t>(test.key_type), 0x01, 0x9F, 0x00}));
  EXPECT_TRUE(signer->key_identifier.empty());
  EXPECT_EQ(signer->hash_algorithm, (AlgorithmIdentifier{chain.digest_oid, {}}));
  const auto key_parameters = chain.context.PublicKeyParameters();
  ASSERT_FALSE(key_parameters.empty());
  EXPECT_EQ(signer->hash_encryption_algorithm,
            (AlgorithmIdentifier{chain.context.PublicKeyAlgorithm(),
                                 Bytes(key_parameters.begin(), key_parameters.end())}));
  EXPECT_EQ(signer->encrypted_hash.size(), test.key_type == KeyType::kGost2012_512 ? 128u : 64u);
  EXPECT_TRUE(signer->unauthenticated_attributes.empty());

  // Exactly the given attributes plus content type and message digest.
  std::vector<CryptAttribute> expected = given;
  expected.push_back({std::string(szOID_RSA_contentType), {data_oid}});
  Bytes digest_value;
  AppendDerElement(digest_value, 0x04, *HashCertificate(hash_algorithm, document));
  expected.push_back({std::string(szOID_RSA_messageDigest), {digest_value}});
  auto by_oid = [](const CryptAttribute& a, const CryptAttribute& b) { return a.oid < b.oid; };
  std::vector<CryptAttribute> found = signer->authenticated_attributes;
  std::sort(expected.begin(), expected.end(), by_oid);
  std::sort(found.begin(), found.end(), by_oid);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(message.SignedAttributes(0), signer->authenticated_attributes);

  ASSERT_EQ(message.CertificateCount(), 3u);
  for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(message.EncodedCertificate(i), given_order[i]);
  const auto contexts = message.Certificates();
  ASSERT_TRUE(contexts);
  ASSERT_EQ(contexts->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE((*contexts)[i].HasSameEncoding(certificates[i]));
  EXPECT_EQ(message.CrlCount(), 0u);

  EXPECT_TRUE(message.VerifyContentDigest(0, document)) << std::hex << GetLastError();
  EXPECT_TRUE(message.VerifyDetachedSignature(0, document)) << std::hex << GetLastError();
  Bytes changed = document;
  changed.push_back(0);
  EXPECT_FALSE(message.VerifyContentDigest(0, changed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_HASH_VALUE));
}

INSTANTIATE_TEST_SUITE_P(Gost2012, DetachedSigning, ::testing::ValuesIn(kSigningCases));

TEST(DetachedSigning, WithoutAttributesSignsTheContentDigestAlone) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  auto encoder = SignedMessageEncoder::OpenDetached(
      {chain.context, &chain.key, chain.digest_oid, {}, {}}, {chain.context});
  ASSERT_TRUE(encoder) << std::hex << GetLastError();
  const Bytes document = Document(1000);
  const Bytes signature = StreamAndEncode(*encoder, document);
  EXPECT_FALSE(internal::ReadSignedData(signature)->signers[0].signed_attributes);

  SignedMessage message;
  ASSERT_TRUE(message.Update(signature, true));
  EXPECT_EQ(message.SignedAttributes(0), std::vector<CryptAttribute>{});
  EXPECT_EQ(message.CertificateCount(), 1u);
  EXPECT_FALSE(message.VerifyContentDigest(0, document));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_AUTH_ATTR_MISSING));
  // The peer needs the issuer to build the chain.
  ASSERT_TRUE(message.AddEncodedCertificate(chain.issuer.Certificate().Der()));
  EXPECT_TRUE(PeerAccepts(profile, *message.Encoded(), document, {&chain.root}));
}

TEST(DetachedSigning, AddsNoSigningTimeThatWasNotGiven) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_512);
  const CryptAttribute given{kSigningCertificateV2Oid,
                             {SigningCertificateV2(chain, Bytes(64, 0x11))}};
  auto encoder = SignedMessageEncoder::OpenDetached(
      {chain.context, &chain.key, chain.digest_oid, {given}, {}}, chain.Certificates());
  ASSERT_TRUE(encoder) << std::hex << GetLastError();
  const Bytes document = Document(77);
  const Bytes signature = StreamAndEncode(*encoder, document);
  SignedMessage message;
  ASSERT_TRUE(message.Update(signature, true));
  const auto attributes = message.SignedAttributes(0);
  ASSERT_TRUE(attributes);
  std::vector<std::string> types;
  for (const CryptAttribute& attribute : *attributes) {
    types.push_back(attribute.oid);
  }
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types,
            (std::vector<std::string>{kSigningCertificateV2Oid, std::string(szOID_RSA_contentType),
                                      std::string(szOID_RSA_messageDigest)}));
  EXPECT_TRUE(message.VerifyDetachedSignature(0, document)) << std::hex << GetLastError();
  EXPECT_TRUE(PeerAccepts(profile, signature, document, {&chain.root}));
}

TEST(DetachedSigning, UnsignedAttributesKeepTheGivenOrder) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  const Bytes second = {0x30, 0x03, 0x02, 0x01, 0x02};
  const Bytes first = {0x30, 0x03, 0x02, 0x01, 0x01};
  const std::vector<CryptAttribute> unsigned_attributes = {{"1.2.3.5", {second}},
                                                           {"1.2.3.4", {first, second}}};
  auto encoder =
      SignedMessageEncoder::OpenDetached({chain.context,
                                          &chain.key,
                                          chain.digest_oid,
                                          {{std::string(szOID_RSA_signingTime), {SigningTime()}}},
                                          unsigned_attributes},
                                         chain.Certificates());
  ASSERT_TRUE(encoder) << std::hex << GetLastError();
  const Bytes document = Document(10);
  const Bytes signature = StreamAndEncode(*encoder, document);
  SignedMessage message;
  ASSERT_TRUE(message.Update(signature, true));
  EXPECT_EQ(message.Signer(0)->unauthenticated_attributes, unsigned_attributes);
  EXPECT_TRUE(PeerAccepts(profile, signature, document, {&chain.root}));
  // The peer is a judge: another document is refused.
  EXPECT_FALSE(PeerAccepts(profile, signature, Document(11), {&chain.root}));
}

TEST(DetachedSigning, RefusesWhatItCannotSign) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  const SigningChain other(profile, KeyType::kGost2012_512);
  const CryptAttribute time{std::string(szOID_RSA_signingTime), {SigningTime()}};
  struct Refusal {
    SignerEncodeInfo signer;
    HRESULT code;
    const char* why;
  };
  const Refusal refusals[] = {
      {{chain.context, nullptr, chain.digest_oid, {time}, {}}, E_INVALIDARG, "no key"},
      {{chain.context, &chain.key, "1.2.3.4", {time}, {}},
       CRYPT_E_UNKNOWN_ALGO,
       "a digest nobody knows"},
      {{chain.context, &chain.key, "not an oid", {time}, {}},
       CRYPT_E_UNKNOWN_ALGO,
       "a digest OID that is no OID"},
      {{chain.context, &other.key, chain.digest_oid, {time}, {}},
       NTE_BAD_PUBLIC_KEY,
       "the key of another certificate"},
      {{chain.context, &chain.key, chain.digest_oid, {{"1.2.3", {{0x30, 0x05}}}}, {}},
       CRYPT_E_ASN1_BADTAG,
       "a signed value that is not DER"},
      {{chain.context, &chain.key, chain.digest_oid, {}, {{"1.2.3", {{0x04}}}}},
       CRYPT_E_ASN1_BADTAG,
       "an unsigned value that is not DER"},
      {{chain.context, &chain.key, chain.digest_oid, {{"x", {{0x05, 0x00}}}}, {}},
       CRYPT_E_ASN1_BADTAG,
       "an attribute OID that is no OID"},
      {{chain.context,
        &chain.key,
        chain.digest_oid,
        {{std::string(szOID_RSA_messageDigest), {{0x04, 0x00}}}},
        {}},
       E_INVALIDARG,
       "the message digest is the encoder's"},
      {{chain.context,
        &chain.key,
        chain.digest_oid,
        {{std::string(szOID_RSA_contentType), {{0x05, 0x00}}}},
        {}},
       E_INVALIDARG,
       "the content type is the encoder's"},
  };
  for (const Refusal& refusal : refusals) {
    SetLastError(0);
    EXPECT_FALSE(SignedMessageEncoder::OpenDetached(refusal.signer, {})) << refusal.why;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(refusal.code)) << refusal.why;
  }
}

TEST(DetachedSigning, GivesTheMessageOnlyAfterTheFinalChunk) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  auto encoder =
      SignedMessageEncoder::OpenDetached({chain.context, &chain.key, chain.digest_oid, {}, {}}, {});
  ASSERT_TRUE(encoder);
  ASSERT_TRUE(encoder->Update(Document(5), false));
  EXPECT_FALSE(encoder->EncodedSize());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_MSG_ERROR));
  EXPECT_FALSE(encoder->Encoded());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_MSG_ERROR));
  ASSERT_TRUE(encoder->Update({}, true));
  EXPECT_FALSE(encoder->Update(Document(1), true));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_MSG_ERROR));
  EXPECT_TRUE(encoder->Encoded());
}

}  // namespace
}  // namespace platform::crypt::testing
