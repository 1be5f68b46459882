// The signed-message decoder: its queries, the controls that add an unsigned
// attribute, signers, certificates and CRLs, re-encoding that keeps every
// part where it was, and the codes of bad input.
#include <gtest/gtest.h>
#include <openssl/cms.h>

#include <algorithm>
#include <functional>

#include "platform/base/error_codes.h"
#include "platform/crypt/der_writer.h"
#include "platform/crypt/openssl_handles.h"
#include "platform/crypt/signed_message.h"
#include "tests/crypt/signed_message_test_support.h"

namespace platform::crypt::testing {
namespace {

constexpr char kTimeStampTokenOid[] = "1.2.840.113549.1.9.16.2.14";

// A detached signature of the document by the chain's signer, with signing
// time and the chain signer first.
Bytes Sign(const SigningChain& chain, const Bytes& document) {
  auto encoder =
      SignedMessageEncoder::OpenDetached({chain.context,
                                          &chain.key,
                                          chain.digest_oid,
                                          {{std::string(szOID_RSA_signingTime), {SigningTime()}}},
                                          {}},
                                         chain.Certificates());
  EXPECT_TRUE(encoder) << std::hex << GetLastError();
  return encoder ? StreamAndEncode(*encoder, document) : Bytes();
}

SignedMessage Decoded(const Bytes& octets) {
  SignedMessage message;
  EXPECT_TRUE(message.Update(octets, true)) << std::hex << GetLastError();
  return message;
}

std::vector<Bytes> CertificatesOf(const SignedMessage& message) {
  std::vector<Bytes> certificates;
  for (DWORD i = 0; i < message.CertificateCount().value_or(0); ++i) {
    certificates.push_back(*message.EncodedCertificate(i));
  }
  return certificates;
}

TEST(SignedMessageDecoder, ReadsAMessageGivenInBlocks) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  const Bytes signature = Sign(chain, Document(100));
  SignedMessage message;
  const std::span<const std::uint8_t> octets(signature);
  for (std::size_t offset = 0; offset < octets.size(); offset += 1000) {
    const auto block = octets.subspan(offset, std::min<std::size_t>(1000, octets.size() - offset));
    SetLastError(0);
    EXPECT_FALSE(message.SignerCount());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_STREAM_MSG_NOT_READY));
    ASSERT_TRUE(message.Update(block, false));
  }
  ASSERT_TRUE(message.Update({}, true));
  EXPECT_EQ(message.SignerCount(), 1u);
  EXPECT_EQ(message.Encoded(), signature);
  EXPECT_FALSE(message.Update({}, true));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_MSG_ERROR));
}

// An element of indefinite length (BER) of the concatenated parts.
Bytes Indefinite(std::uint8_t tag, const std::vector<Bytes>& parts) {
  Bytes element{tag, 0x80};
  for (const Bytes& part : parts) element.insert(element.end(), part.begin(), part.end());
  element.insert(element.end(), {0x00, 0x00});
  return element;
}

TEST(SignedMessageDecoder, ReadsIndefiniteLengthsAndEncodesDer) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  const Bytes document = Document(10);
  const Bytes signature = Sign(chain, document);
  const auto layout = internal::ReadSignedData(signature);
  ASSERT_TRUE(layout);
  std::vector<Bytes> signers;
  for (const auto& signer : layout->signers) signers.push_back(signer.Encode());
  const auto in_ber = [&](const std::vector<Bytes>& certificates) {
    const Bytes signed_data =
        Indefinite(0x30, {layout->version, Der(0x31, layout->digest_algorithms),
                          layout->encapsulated_content_info, Indefinite(0xA0, certificates),
                          Der(0x31, signers)});
    return Indefinite(0x30, {layout->content_type, Indefinite(0xA0, {signed_data})});
  };
  const Bytes ber = in_ber(layout->certificates);
  ASSERT_NE(ber, signature);
  const SignedMessage message = Decoded(ber);
  EXPECT_EQ(message.Encoded(), signature);
  EXPECT_EQ(message.CertificateCount(), 3u);
  EXPECT_TRUE(message.VerifyDetachedSignature(0, document)) << std::hex << GetLastError();

  // Nesting is bounded, so a hostile message cannot exhaust the stack.
  const auto nested = [](int levels) {
    Bytes element{0x05, 0x00};
    for (int level = 0; level < levels; ++level) element = Indefinite(0x30, {element});
    return element;
  };
  SignedMessage shallow;
  EXPECT_TRUE(shallow.Update(in_ber({nested(90)}), true)) << std::hex << GetLastError();
  SignedMessage deep;
  EXPECT_FALSE(deep.Update(in_ber({nested(200)}), true));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
}

// A time-stamp token is a SignedData that carries its content: made here by
// OpenSSL itself, as a time-stamp authority would.
TEST(SignedMessageDecoder, ReadsTheInnerContentTypeOfAnEncapsulatingMessage) {
  using CmsPtr = OpenSslOwner<CMS_ContentInfo, CMS_ContentInfo_free>;
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  constexpr char kTstInfoOid[] = "1.2.840.113549.1.9.16.1.4";
  const CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_BINARY));
  ASSERT_TRUE(cms);
  ASSERT_TRUE(CMS_add1_signer(cms.get(), chain.signer.Native(), chain.signer.Key()->Native(),
                              EVP_get_digestbynid(NID_id_GostR3411_2012_256), CMS_BINARY));
  const Asn1ObjectPtr tst_info(OBJ_txt2obj(kTstInfoOid, 1));
  ASSERT_EQ(CMS_set1_eContentType(cms.get(), tst_info.get()), 1);
  const std::string content = "a TSTInfo stands here";
  const BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  ASSERT_EQ(CMS_final(cms.get(), data.get(), nullptr, CMS_BINARY), 1);
  unsigned char* der = nullptr;
  const int length = i2d_CMS_ContentInfo(cms.get(), &der);
  ASSERT_GT(length, 0);
  const OpenSslBufferPtr owner(der);
  const Bytes token(der, der + length);

  const SignedMessage message = Decoded(token);
  EXPECT_EQ(message.Type(), CMSG_SIGNED);
  EXPECT_EQ(message.InnerContentType(), kTstInfoOid);
  EXPECT_EQ(message.IsDetached(), false);
  EXPECT_EQ(message.Encoded(), token);
  EXPECT_EQ(message.CertificateCount(), 1u);
}

TEST(SignedMessageDecoder, AddsAnUnsignedAttributeAndMovesNothingElse) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_512);
  const Bytes document = Document(5000);
  const Bytes signature = Sign(chain, document);
  SignedMessage message = Decoded(signature);
  const auto before = internal::ReadSignedData(signature);

  // Any DER SEQUENCE stands for the token here; the peer does not look at it.
  const CryptAttribute token{kTimeStampTokenOid, {Der(0x30, {Der(0x02, {{0x01}})})}};
  const CryptAttribute second{kTimeStampTokenOid, {Der(0x30, {Der(0x02, {{0x02}})})}};
  ASSERT_TRUE(message.AddUnsignedAttribute(0, token));
  ASSERT_TRUE(message.AddUnsignedAttribute(0, second));
  const Bytes stamped = *message.Encoded();

  const auto after = internal::ReadSignedData(stamped);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->certificates, before->certificates);
  EXPECT_EQ(after->digest_algorithms, before->digest_algorithms);
  EXPECT_EQ(after->signers[0].signed_attributes, before->signers[0].signed_attributes);
  EXPECT_EQ(after->signers[0].signature, before->signers[0].signature);
  const SignedMessage again = Decoded(stamped);
  EXPECT_EQ(again.Signer(0)->unauthenticated_attributes, (std::vector{token, second}));
  EXPECT_EQ(again.Encoded(), stamped);
  EXPECT_TRUE(PeerAccepts(profile, stamped, document, {&chain.root}));
}

TEST(SignedMessageDecoder, MergesSignersCertificatesAndCrlsInOrder) {
  TemporaryProfile profile;
  const SigningChain first_chain(profile, KeyType::kGost2012_256);
  const SigningChain second_chain(profile, KeyType::kGost2012_512);
  const Bytes document = Document(3000);
  SignedMessage base = Decoded(Sign(first_chain, document));
  const SignedMessage other = Decoded(Sign(second_chain, document));
  const Bytes crl = second_chain.root.IssueCrl({}, FromUtc(2024, 1, 1), FromUtc(2034, 1, 1));

  const Bytes base_signer = *base.EncodedSigner(0);
  std::vector<Bytes> expected_certificates = CertificatesOf(base);

  ASSERT_TRUE(base.AddEncodedSigner(*other.EncodedSigner(0)));
  for (const Bytes& certificate : CertificatesOf(other)) {
    ASSERT_TRUE(base.AddEncodedCertificate(certificate));
  }
  ASSERT_TRUE(base.AddEncodedCrl(crl));
  const Bytes merged = *base.Encoded();

  const SignedMessage message = Decoded(merged);
  ASSERT_EQ(message.SignerCount(), 2u);
  EXPECT_EQ(message.EncodedSigner(0), base_signer);
  EXPECT_EQ(message.EncodedSigner(1), other.EncodedSigner(0));
  for (const Bytes& certificate : CertificatesOf(other)) {
    expected_certificates.push_back(certificate);
  }
  EXPECT_EQ(CertificatesOf(message), expected_certificates);
  EXPECT_EQ(message.CrlCount(), 1u);
  EXPECT_EQ(message.EncodedCrl(0), crl);
  const auto layout = internal::ReadSignedData(merged);
  EXPECT_EQ(layout->digest_algorithms, (std::vector{Der(0x30, {*DerOid("1.2.643.7.1.1.2.2")}),
                                                    Der(0x30, {*DerOid("1.2.643.7.1.1.2.3")})}));
  EXPECT_TRUE(message.VerifyContentDigest(0, document));
  EXPECT_TRUE(message.VerifyContentDigest(1, document));
  EXPECT_TRUE(message.VerifyDetachedSignature(0, document)) << std::hex << GetLastError();
  EXPECT_TRUE(message.VerifyDetachedSignature(1, document)) << std::hex << GetLastError();
  EXPECT_TRUE(PeerAccepts(profile, merged, document, {&first_chain.root, &second_chain.root}));
}

// A signature changed part by part: each change is caught with its code.
TEST(SignedMessageDecoder, VerifiesTheSignatureAndNamesWhatIsWrong) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  const Bytes document = Document(2000);
  const auto layout = internal::ReadSignedData(Sign(chain, document));
  ASSERT_TRUE(layout);

  auto flipped_signature = *layout;
  flipped_signature.signers[0].signature.back() ^= 0x01;
  auto other_signing_time = *layout;
  {
    auto& attributes = other_signing_time.signers[0].signed_attributes;
    const std::string time = "240102001501Z";
    const Bytes old_value = SigningTime();
    Bytes new_value;
    AppendDerElement(new_value, 0x17, Bytes(time.begin(), time.end()));
    const auto at =
        std::search(attributes->begin(), attributes->end(), old_value.begin(), old_value.end());
    ASSERT_NE(at, attributes->end());
    std::copy(new_value.begin(), new_value.end(), at);
  }
  auto without_signer_certificate = *layout;
  without_signer_certificate.certificates.erase(without_signer_certificate.certificates.begin());
  auto unknown_digest = *layout;
  unknown_digest.signers[0].digest_algorithm = Der(0x30, {*DerOid("1.2.3.4")});

  struct Case {
    Bytes message;
    Bytes content;
    HRESULT code;  // S_OK: the signature verifies
    const char* why;
  };
  const Case cases[] = {
      {layout->Encode(), document, S_OK, "as signed"},
      {layout->Encode(), Document(2001), CRYPT_E_HASH_VALUE, "another document"},
      {flipped_signature.Encode(), document, NTE_BAD_SIGNATURE, "a signature octet changed"},
      {other_signing_time.Encode(), document, NTE_BAD_SIGNATURE, "a signed attribute changed"},
      {without_signer_certificate.Encode(), document, CRYPT_E_SIGNER_NOT_FOUND,
       "the signer's certificate left out"},
      {unknown_digest.Encode(), document, CRYPT_E_UNKNOWN_ALGO, "a digest nobody knows"},
  };
  for (const Case& test : cases) {
    const SignedMessage message = Decoded(test.message);
    SetLastError(0);
    EXPECT_EQ(message.VerifyDetachedSignature(0, test.content), test.code == S_OK) << test.why;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(test.code)) << test.why;
  }
}

TEST(SignedMessageDecoder, VerifiesASignatureWithoutSignedAttributesOverTheContent) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_512);
  auto encoder = SignedMessageEncoder::OpenDetached(
      {chain.context, &chain.key, chain.digest_oid, {}, {}}, {chain.context});
  ASSERT_TRUE(encoder);
  const Bytes document = Document(3);
  const SignedMessage message = Decoded(StreamAndEncode(*encoder, document));
  EXPECT_TRUE(message.VerifyDetachedSignature(0, document)) << std::hex << GetLastError();
  EXPECT_FALSE(message.VerifyDetachedSignature(0, Document(4)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_SIGNATURE));
}

constexpr char kSha256[] = "2.16.840.1.101.3.4.2.1";
constexpr char kSha384[] = "2.16.840.1.101.3.4.2.2";
constexpr char kRsaPss[] = "1.2.840.113549.1.1.10";

// An AlgorithmIdentifier, its parameters given as their DER.
Bytes AlgorithmOf(const std::string& oid, const Bytes& parameters = {}) {
  return Der(0x30, {*DerOid(oid), parameters});
}

// A hash AlgorithmIdentifier as RFC 4055 writes it, with NULL parameters.
Bytes HashAlgorithm(const std::string& oid) {
  return AlgorithmOf(oid, {0x05, 0x00});
}

struct PssParameters {
  std::string hash = kSha256;
  std::string mask = "1.2.840.113549.1.1.8";  // MGF1
  std::uint8_t salt_length = 32;
  std::uint8_t trailer = 1;

  Bytes Encode() const {
    return Der(
        0x30,
        {Der(0xA0, {HashAlgorithm(hash)}), Der(0xA1, {AlgorithmOf(mask, HashAlgorithm(kSha256))}),
         Der(0xA2, {Der(0x02, {{salt_length}})}), Der(0xA3, {Der(0x02, {{trailer}})})});
  }
};

// A detached RSASSA-PSS signature of the document by the chain's RSA
// signer through OpenSSL's CMS: SHA-256, MGF1 with SHA-256, 32 octets of salt.
Bytes SignWithPss(const SigningChain& chain, const Bytes& document) {
  const BioPtr content(BIO_new_mem_buf(document.data(), static_cast<int>(document.size())));
  const CmsContentInfoPtr cms(
      CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY));
  CMS_SignerInfo* signer =
      CMS_add1_signer(cms.get(), chain.signer.Native(), chain.signer.Key()->Native(), EVP_sha256(),
                      CMS_KEY_PARAM | CMS_BINARY | CMS_NOSMIMECAP);
  EXPECT_NE(signer, nullptr);
  if (signer == nullptr) return {};
  EVP_PKEY_CTX* key = CMS_SignerInfo_get0_pkey_ctx(signer);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(key, RSA_PKCS1_PSS_PADDING), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(key, 32), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_mgf1_md(key, EVP_sha256()), 1);
  EXPECT_EQ(CMS_final(cms.get(), content.get(), nullptr, CMS_DETACHED | CMS_BINARY), 1);
  unsigned char* der = nullptr;
  const int length = i2d_CMS_ContentInfo(cms.get(), &der);
  const OpenSslBufferPtr owner(der);
  return length > 0 ? Bytes(der, der + length) : Bytes();
}

// A signer's signature algorithm must fit its certificate's key and name
// the signer's digest when it names one; RSASSA-PSS verifies with the
// parameters it gives, and with those only.
TEST(SignedMessageDecoder, JudgesTheSignatureAlgorithmByTheKeyAndTheDigest) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kRsa);
  const Bytes document = Document(500);
  auto encoder =
      SignedMessageEncoder::OpenDetached({chain.context,
                                          &chain.key,
                                          kSha256,
                                          {{std::string(szOID_RSA_signingTime), {SigningTime()}}},
                                          {}},
                                         chain.Certificates());
  ASSERT_TRUE(encoder) << std::hex << GetLastError();
  const auto pkcs1 = internal::ReadSignedData(StreamAndEncode(*encoder, document));
  const auto pss = internal::ReadSignedData(SignWithPss(chain, document));
  ASSERT_TRUE(pkcs1 && pss);
  const auto with_algorithm = [](internal::SignedDataLayout layout, const Bytes& algorithm) {
    layout.signers[0].signature_algorithm = algorithm;
    return layout.Encode();
  };
  const auto pss_with = [&](const std::function<void(PssParameters&)>& change) {
    PssParameters parameters;
    change(parameters);
    return with_algorithm(*pss, AlgorithmOf(kRsaPss, parameters.Encode()));
  };

  struct Case {
    Bytes message;
    HRESULT code;  // S_OK: the signature verifies
    const char* why;
  };
  const Case cases[] = {
      {pkcs1->Encode(), S_OK, "PKCS #1 v1.5 as signed: the key's algorithm"},
      {with_algorithm(*pkcs1, HashAlgorithm("1.2.840.113549.1.1.11")), S_OK,
       "sha256WithRSAEncryption"},
      {with_algorithm(*pkcs1, HashAlgorithm("1.2.840.113549.1.1.12")), NTE_BAD_ALGID,
       "sha384WithRSAEncryption over a SHA-256 digest"},
      {with_algorithm(*pkcs1, AlgorithmOf("1.2.840.10045.4.3.2")), NTE_BAD_ALGID,
       "ecdsa-with-SHA256 for an RSA key"},
      {with_algorithm(*pkcs1, AlgorithmOf("1.2.643.7.1.1.1.1")), NTE_BAD_ALGID,
       "a GOST key's algorithm for an RSA key"},
      {with_algorithm(*pkcs1, AlgorithmOf("1.2.3.4")), NTE_BAD_ALGID, "an algorithm nobody knows"},
      {with_algorithm(*pkcs1, AlgorithmOf(kRsaPss, PssParameters().Encode())), NTE_BAD_SIGNATURE,
       "a PKCS #1 v1.5 signature read as PSS"},
      {pss->Encode(), S_OK, "RSASSA-PSS as signed"},
      {pss_with([](PssParameters&) {}), S_OK, "the same parameters, encoded here"},
      {pss_with([](PssParameters& p) { p.salt_length = 20; }), NTE_BAD_SIGNATURE,
       "another salt length"},
      {pss_with([](PssParameters& p) { p.hash = kSha384; }), NTE_BAD_ALGID,
       "a PSS hash that is not the signer's digest"},
      {pss_with([](PssParameters& p) { p.mask = "1.2.3.4"; }), NTE_BAD_ALGID,
       "a mask generation function other than MGF1"},
      {pss_with([](PssParameters& p) { p.trailer = 2; }), NTE_BAD_ALGID, "a trailer other than 1"},
      {with_algorithm(*pss, AlgorithmOf(kRsaPss)), NTE_BAD_ALGID, "PSS without parameters"},
      {with_algorithm(*pss, AlgorithmOf(kRsaPss, {0x30, 0x00})), NTE_BAD_ALGID,
       "PSS with the defaults of RFC 4055: SHA-1 is not the signer's digest"},
      {with_algorithm(*pss, AlgorithmOf("1.2.840.113549.1.1.1", {0x05, 0x00})), NTE_BAD_SIGNATURE,
       "a PSS signature read as PKCS #1 v1.5"},
  };
  for (const Case& test : cases) {
    const SignedMessage message = Decoded(test.message);
    SetLastError(0);
    EXPECT_EQ(message.VerifyDetachedSignature(0, document), test.code == S_OK) << test.why;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(test.code)) << test.why;
  }
}

TEST(SignedMessageDecoder, RefusesWhatIsNoMessage) {
  const Bytes data_content_info =
      Der(0x30, {*DerOid(std::string(szOID_RSA_data)), Der(0xA0, {Der(0x04, {{1, 2, 3}})})});
  struct Case {
    Bytes octets;
    const char* why;
  };
  Bytes trailing = data_content_info;
  trailing.push_back(0x00);
  const Case refused[] = {
      {{}, "nothing"},
      {{'h', 'e', 'l', 'l', 'o'}, "text"},
      {Bytes(data_content_info.begin(), data_content_info.end() - 1), "cut short"},
      {trailing, "an octet after the message"},
      {Der(0x30, {*DerOid(std::string(szOID_RSA_signedData))}), "signed data without its content"},
      {Der(0x30, {*DerOid(std::string(szOID_RSA_signedData)),
                  Der(0xA0, {Der(0x30, {Der(0x02, {{1}})})})}),
       "signed data without its fields"},
      {{0x30, 0x80, 0x06, 0x01, 0x2A}, "an indefinite length without its end"},
      {{0x04, 0x80, 0x01, 0x00, 0x00}, "a primitive element of indefinite length"},
  };
  for (const Case& test : refused) {
    SignedMessage message;
    SetLastError(0);
    EXPECT_FALSE(message.Update(test.octets, true)) << test.why;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)) << test.why;
  }

  SignedMessage data = Decoded(data_content_info);
  EXPECT_EQ(data.Type(), CMSG_DATA);
  EXPECT_EQ(data.Encoded(), data_content_info);
  EXPECT_FALSE(data.SignerCount());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_INVALID_MSG_TYPE));
  EXPECT_FALSE(data.CertificateCount());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_INVALID_MSG_TYPE));
  EXPECT_FALSE(data.AddEncodedCertificate(data_content_info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_INVALID_MSG_TYPE));
}

TEST(SignedMessageDecoder, RefusesBadIndexesAndParts) {
  TemporaryProfile profile;
  const SigningChain chain(profile, KeyType::kGost2012_256);
  SignedMessage message = Decoded(Sign(chain, Document(1)));
  const Bytes signature = *message.Encoded();
  struct Refusal {
    std::function<bool()> call;
    HRESULT code;
    const char* why;
  };
  const Refusal refusals[] = {
      {[&] { return message.Signer(1).has_value(); }, CRYPT_E_INVALID_INDEX, "a second signer"},
      {[&] { return message.SignedAttributes(1).has_value(); }, CRYPT_E_INVALID_INDEX,
       "a second signer's attributes"},
      {[&] { return message.EncodedSigner(1).has_value(); }, CRYPT_E_INVALID_INDEX,
       "a second encoded signer"},
      {[&] { return message.EncodedCertificate(3).has_value(); }, CRYPT_E_INVALID_INDEX,
       "a fourth certificate"},
      {[&] { return message.EncodedCrl(0).has_value(); }, CRYPT_E_INVALID_INDEX, "a CRL"},
      {[&] { return message.VerifyContentDigest(1, {}); }, CRYPT_E_INVALID_INDEX,
       "a second signer's digest"},
      {[&] {
         return message.AddUnsignedAttribute(1, {"1.2.3", {{0x05, 0x00}}});
       },
       CRYPT_E_INVALID_INDEX, "an attribute for a second signer"},
      {[&] {
         return message.AddUnsignedAttribute(0, {"1.2.3", {{0x05}}});
       },
       CRYPT_E_ASN1_BADTAG, "an attribute value that is not DER"},
      {[&] {
         return message.AddEncodedSigner(Bytes{0x30, 0x00});
       },
       CRYPT_E_ASN1_BADTAG, "a signer without fields"},
      {[&] {
         return message.AddEncodedCertificate(Bytes{0x30, 0x01});
       },
       CRYPT_E_ASN1_BADTAG, "a certificate cut short"},
      {[&] {
         return message.AddEncodedCrl(Bytes{0x30, 0x00, 0x00});
       },
       CRYPT_E_ASN1_BADTAG, "a CRL with an octet after it"},
  };
  for (const Refusal& refusal : refusals) {
    SetLastError(0);
    EXPECT_FALSE(refusal.call()) << refusal.why;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(refusal.code)) << refusal.why;
  }
  EXPECT_EQ(message.Encoded(), signature) << "refused controls change nothing";
}

}  // namespace
}  // namespace platform::crypt::testing
