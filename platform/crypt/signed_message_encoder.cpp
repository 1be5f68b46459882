// The detached signed-message encoder over OpenSSL CMS.
//
// OpenSSL digests the content as it streams through the BIO chain of
// CMS_dataInit and signs at CMS_dataFinal; the signer is added with
// CMS_PARTIAL (signing waits for the content), CMS_NOCERTS and
// CMS_NOSMIMECAP, so the signed attributes are the caller's plus the
// content type and message digest OpenSSL adds. OpenSSL's encoding is then
// taken apart into its parts (signed_message_layout) and put together again
// with what OpenSSL would get wrong replaced: the certificates in the
// caller's order (OpenSSL sorts the SET OF), the digest algorithm without
// parameters in digestAlgorithms and in the SignerInfo, the signature
// algorithm copied from the certificate's key (the engine writes NULL
// parameters), and the unsigned attributes in the caller's order. None of
// these fields is under the signature, which covers the signed attributes
// only, so the signature stays valid. The one change under the signature:
// OpenSSL always adds a signing time, so when the caller gave signed
// attributes without one, it is removed and the attributes signed again.
#include <openssl/cms.h>
#include <openssl/x509.h>

#include <algorithm>
#include <utility>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/der_reader.h"
#include "platform/crypt/der_writer.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/encoder_update.h"
#include "platform/crypt/internal/key_provider_state.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/internal/signed_message_layout.h"
#include "platform/crypt/internal/stream_output_bio.h"
#include "platform/crypt/openssl_handles.h"
#include "platform/crypt/signed_message.h"

namespace platform::crypt {
namespace {

using X509AttributePtr = OpenSslOwner<X509_ATTRIBUTE, X509_ATTRIBUTE_free>;

Bytes DigestAlgorithmWithoutParameters(const std::string& oid) {
  const auto encoded = DerOid(oid);
  if (!encoded) throw CryptError(CRYPT_E_UNKNOWN_ALGO);
  return DerElementOf(kTagSequence, std::span(&*encoded, 1));
}

// The AlgorithmIdentifier of the certificate's SubjectPublicKeyInfo, whole.
Bytes PublicKeyAlgorithm(const Certificate& certificate) {
  DerReader outer(certificate.PublicKeyInfo());
  const auto key_info = outer.Next(kTagSequence);
  if (!key_info) throw CryptError(CRYPT_E_ASN1_BADTAG);
  DerReader fields(key_info->content);
  const auto algorithm = fields.Next(kTagSequence);
  if (!algorithm) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return Bytes(algorithm->whole.begin(), algorithm->whole.end());
}

void AddSignedAttribute(CMS_SignerInfo* signer, const CryptAttribute& attribute) {
  if (attribute.oid == szOID_RSA_contentType || attribute.oid == szOID_RSA_messageDigest) {
    throw CryptError(E_INVALIDARG);  // the encoder's own
  }
  const auto encoded = internal::EncodeAttribute(attribute);
  if (!encoded) throw CryptError(CRYPT_E_ASN1_BADTAG);
  const unsigned char* cursor = encoded->data();
  const X509AttributePtr native(
      d2i_X509_ATTRIBUTE(nullptr, &cursor, static_cast<long>(encoded->size())));
  if (!native) ThrowOpenSslFailure("d2i_X509_ATTRIBUTE", CRYPT_E_ASN1_BADTAG);
  CheckedOne(CMS_signed_add1_attr(signer, native.get()), "CMS_signed_add1_attr");
}

}  // namespace

struct SignedMessageEncoder::State {
  CmsContentInfoPtr cms;
  BioPtr content;  // digests what is written; the data itself goes nowhere
  Bytes digest_algorithm;
  Bytes signature_algorithm;
  std::vector<Bytes> certificates;
  std::vector<Bytes> unsigned_attributes;
  // OpenSSL adds a signing time to signed attributes that lack one; when the
  // caller gave none, it is taken out again and the attributes re-signed.
  bool drop_signing_time = false;
  EvpPkeyPtr key;
  const EVP_MD* digest = nullptr;
  bool spent = false;
  std::optional<Bytes> encoded;

  void Write(std::span<const std::uint8_t> chunk) {
    if (!internal::WriteWholly(content.get(), chunk)) ThrowOpenSslFailure("BIO_write", NTE_FAIL);
  }

  void Finish() {
    CheckedOne(CMS_dataFinal(cms.get(), content.get()), "CMS_dataFinal");
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0) ThrowOpenSslFailure("i2d_CMS_ContentInfo", NTE_FAIL);
    const OpenSslBufferPtr owner(der);
    auto layout = internal::ReadSignedData(std::span(der, static_cast<std::size_t>(length)));
    if (!layout || !layout->is_signed_data || layout->signers.size() != 1) {
      throw CryptError(NTE_FAIL);
    }
    layout->digest_algorithms = {digest_algorithm};
    // Finish comes once: what the state kept for it is handed over.
    layout->certificates = std::move(certificates);
    internal::SignerInfoLayout& signer = layout->signers.front();
    signer.digest_algorithm = std::move(digest_algorithm);
    signer.signature_algorithm = std::move(signature_algorithm);
    signer.unsigned_attributes = std::move(unsigned_attributes);
    if (drop_signing_time && signer.signed_attributes) {
      RemoveSigningTime(signer);
      Resign(signer);
    }
    encoded = layout->Encode();
  }

  static void RemoveSigningTime(internal::SignerInfoLayout& signer) {
    DerReader reader(*signer.signed_attributes);
    auto attributes = internal::ReadElements(reader.Next()->content);
    if (!attributes) throw CryptError(NTE_FAIL);
    std::erase_if(*attributes, [](const Bytes& element) {
      const auto attribute = internal::ReadAttribute(element);
      return attribute && attribute->oid == szOID_RSA_signingTime;
    });
    signer.signed_attributes = DerElementOf(kTagContext0, *attributes);
  }

  // Signs the signed attributes as CMS does: their SET OF, tagged as a SET.
  void Resign(internal::SignerInfoLayout& signer) const {
    Bytes signed_octets = *signer.signed_attributes;
    signed_octets.front() = kTagSet;
    const EvpMdCtxPtr context(Checked(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
    CheckedOne(EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key.get()),
               "EVP_DigestSignInit");
    std::size_t length = 0;
    CheckedOne(
        EVP_DigestSign(context.get(), nullptr, &length, signed_octets.data(), signed_octets.size()),
        "EVP_DigestSign");
    Bytes signature(length);
    CheckedOne(EVP_DigestSign(context.get(), signature.data(), &length, signed_octets.data(),
                              signed_octets.size()),
               "EVP_DigestSign");
    signature.resize(length);
    signer.signature.clear();
    AppendDerElement(signer.signature, kTagOctetString, signature);
  }
};

SignedMessageEncoder::SignedMessageEncoder(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}
SignedMessageEncoder::SignedMessageEncoder(SignedMessageEncoder&&) noexcept = default;
SignedMessageEncoder& SignedMessageEncoder::operator=(SignedMessageEncoder&&) noexcept = default;
SignedMessageEncoder::~SignedMessageEncoder() = default;

std::optional<SignedMessageEncoder> SignedMessageEncoder::OpenDetached(
    const SignerEncodeInfo& signer, std::vector<Certificate> certificates) {
  GostEngineLoaded();
  return ReportingFailures(
      std::optional<SignedMessageEncoder>(), [&]() -> std::optional<SignedMessageEncoder> {
        if (signer.key == nullptr) throw CryptError(E_INVALIDARG);
        auto state = std::make_unique<State>();
        state->digest_algorithm = DigestAlgorithmWithoutParameters(signer.hash_algorithm);
        state->signature_algorithm = PublicKeyAlgorithm(signer.certificate);
        for (const Certificate& certificate : certificates) {
          state->certificates.emplace_back(certificate.Der().begin(), certificate.Der().end());
        }
        for (const CryptAttribute& attribute : signer.unauthenticated_attributes) {
          auto encoded = internal::EncodeAttribute(attribute);
          if (!encoded) throw CryptError(CRYPT_E_ASN1_BADTAG);
          state->unsigned_attributes.push_back(std::move(*encoded));
        }

        const Asn1ObjectPtr digest_oid(internal::ObjectFromDottedOid(signer.hash_algorithm));
        const EVP_MD* digest = EVP_get_digestbyobj(digest_oid.get());
        if (digest == nullptr) throw CryptError(CRYPT_E_UNKNOWN_ALGO);
        X509* x509 = internal::NativeCertificate(signer.certificate);
        EVP_PKEY* key = internal::NativeKey(*signer.key);
        if (X509_check_private_key(x509, key) != 1) {
          ThrowOpenSslFailure("X509_check_private_key", NTE_BAD_PUBLIC_KEY);
        }

        state->cms.reset(Checked(
            CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY),
            "CMS_sign"));
        unsigned int flags = CMS_PARTIAL | CMS_NOCERTS | CMS_NOSMIMECAP | CMS_BINARY;
        if (signer.authenticated_attributes.empty()) flags |= CMS_NOATTR;
        CMS_SignerInfo* signer_info =
            Checked(CMS_add1_signer(state->cms.get(), x509, key, digest, flags), "CMS_add1_signer",
                    NTE_BAD_ALGID);
        for (const CryptAttribute& attribute : signer.authenticated_attributes) {
          AddSignedAttribute(signer_info, attribute);
        }
        state->drop_signing_time = std::none_of(
            signer.authenticated_attributes.begin(), signer.authenticated_attributes.end(),
            [](const CryptAttribute& attribute) { return attribute.oid == szOID_RSA_signingTime; });
        CheckedOne(EVP_PKEY_up_ref(key), "EVP_PKEY_up_ref");
        state->key.reset(key);
        state->digest = digest;
        state->content.reset(Checked(CMS_dataInit(state->cms.get(), nullptr), "CMS_dataInit"));
        return SignedMessageEncoder(std::move(state));
      });
}

bool SignedMessageEncoder::Update(std::span<const std::uint8_t> chunk, bool final) {
  return internal::UpdateEncoder(*m_state, chunk, final);
}

std::optional<std::size_t> SignedMessageEncoder::EncodedSize() const {
  return ReportingFailures(std::optional<std::size_t>(), [&]() -> std::optional<std::size_t> {
    if (!m_state->encoded) throw CryptError(CRYPT_E_MSG_ERROR);
    return m_state->encoded->size();
  });
}

std::optional<Bytes> SignedMessageEncoder::Encoded() const {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    if (!m_state->encoded) throw CryptError(CRYPT_E_MSG_ERROR);
    return *m_state->encoded;
  });
}

}  // namespace platform::crypt
