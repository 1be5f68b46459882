// The signed-message decoder: the message is kept as the encodings of its
// parts (signed_message_layout), read on the final update; queries decode
// a part when asked, controls replace or append parts, and re-encoding
// writes every part as it was read.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <limits>

#include "platform/crypt/cert_find.h"
#include "platform/crypt/crypt_error.h"
#include "platform/crypt/der_reader.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/internal/signed_message_layout.h"
#include "platform/crypt/oid_info.h"
#include "platform/crypt/openssl_handles.h"
#include "platform/crypt/signed_message.h"

namespace platform::crypt {
namespace {

using internal::SignedDataLayout;
using internal::SignerInfoLayout;

// The arc after 1.2.840.113549.1.7 of the PKCS #7 content types is the
// message type.
DWORD MessageTypeOf(const std::string& content_type) {
  // Exactly one character may follow the 19-character prefix: "1.2.840.113549.1.7.2" has 20 and
  // gives 2 (CMSG_SIGNED), while an ending of ".12" or ".7" gives 0.
  static constexpr std::string_view kPkcs7 = "1.2.840.113549.1.7.";
  if (content_type.size() != kPkcs7.size() + 1 || !content_type.starts_with(kPkcs7)) return 0;
  const char arc = content_type.back();
  return arc >= '1' && arc <= '6' ? static_cast<DWORD>(arc - '0') : 0;
}

// Reads a one to four octet INTEGER, most significant octet first: 01 00 gives 256. The limit of
// four keeps the shifts from pushing octets out of the DWORD.
DWORD SmallInteger(std::span<const std::uint8_t> element) {
  DerReader reader(element);
  const auto integer = reader.Next(kTagInteger);
  if (!integer || integer->content.empty() || integer->content.size() > 4) {
    throw CryptError(CRYPT_E_ASN1_BADTAG);
  }
  DWORD value = 0;
  for (const std::uint8_t octet : integer->content) value = (value << 8) | octet;
  return value;
}

AlgorithmIdentifier Algorithm(std::span<const std::uint8_t> element) {
  auto algorithm = internal::ReadAlgorithm(element);
  if (!algorithm) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return std::move(*algorithm);
}

// One unreadable attribute fails the whole list; callers never get a partial one.
std::vector<CryptAttribute> Attributes(std::span<const std::uint8_t> content) {
  auto elements = internal::ReadElements(content);
  if (!elements) throw CryptError(CRYPT_E_ASN1_BADTAG);
  std::vector<CryptAttribute> attributes;
  for (const Bytes& element : *elements) {
    auto attribute = internal::ReadAttribute(element);
    if (!attribute) throw CryptError(CRYPT_E_ASN1_BADTAG);
    attributes.push_back(std::move(*attribute));
  }
  return attributes;
}

// An absent field gives an empty list. When present, the field is one whole element, and it is
// opened with no expected tag because only its content matters here.
std::vector<CryptAttribute> SignedAttributesOf(const SignerInfoLayout& signer) {
  if (!signer.signed_attributes) return {};
  DerReader reader(*signer.signed_attributes);
  return Attributes(reader.Next()->content);
}

// The [0] element of an EncapsulatedContentInfo; none when the content is
// absent (a detached message).
std::optional<DerElement> EncapsulatedContent(std::span<const std::uint8_t> info_octets) {
  DerReader outer(info_octets);
  const auto info = outer.Next(kTagSequence);
  if (!info) throw CryptError(CRYPT_E_ASN1_BADTAG);
  DerReader fields(info->content);
  if (!fields.Next(kTagOid)) throw CryptError(CRYPT_E_ASN1_BADTAG);
  // Nothing after the content type means detached. That differs from a [0] element holding an
  // empty OCTET STRING, which is present content of zero length.
  if (fields.AtEnd()) return std::nullopt;
  const auto content = fields.Next(kTagContext0);
  if (!content) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return content;
}

// Fills only the fields of the form it finds: a key identifier leaves issuer and serial number
// empty, and the other way round. The issuer is kept as a whole element, tag and length included.
void ReadSignerIdentifier(std::span<const std::uint8_t> sid, SignerInfo& info) {
  DerReader outer(sid);
  const auto element = outer.Next();
  if (element->tag == internal::kTagKeyIdentifier) {
    info.key_identifier.assign(element->content.begin(), element->content.end());
    return;
  }
  DerReader fields(element->content);
  const auto issuer = fields.Next(kTagSequence);
  const auto serial = fields.Next(kTagInteger);
  if (!issuer || !serial || !fields.AtEnd()) throw CryptError(CRYPT_E_ASN1_BADTAG);
  info.issuer.assign(issuer->whole.begin(), issuer->whole.end());
  // DER stores the serial most significant octet first, so it is copied backwards: 01 02 03
  // becomes 03 02 01, the order Certificate::SerialNumber uses.
  info.serial_number.assign(serial->content.rbegin(), serial->content.rend());
}

Bytes OctetStringContent(std::span<const std::uint8_t> element) {
  DerReader reader(element);
  const auto octets = reader.Next(kTagOctetString);
  if (!octets) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return Bytes(octets->content.begin(), octets->content.end());
}

// A digest this platform's OID information knows, as OpenSSL implements
// it; null for any other.
const EVP_MD* KnownDigest(const std::string& oid) {
  // The platform's own table is asked first, so a digest that OpenSSL implements but the table
  // lacks is still refused.
  if (FindOidInfoByOid(oid, CRYPT_HASH_ALG_OID_GROUP_ID) == nullptr) return nullptr;
  const Asn1ObjectPtr object(internal::ObjectFromDottedOid(oid));
  return object ? EVP_get_digestbyobj(object.get()) : nullptr;
}

// The signer's digest; CRYPT_E_UNKNOWN_ALGO for one this platform does not
// know.
const EVP_MD* DigestOf(const SignerInfoLayout& signer) {
  const EVP_MD* digest = KnownDigest(Algorithm(signer.digest_algorithm).oid);
  if (digest == nullptr) throw CryptError(CRYPT_E_UNKNOWN_ALGO);
  return digest;
}

// How a signer's signature is verified: the certificate's key, the
// signer's digest and, for RSASSA-PSS, the parameters the signature
// algorithm gives.
struct SignatureScheme {
  // Borrowed from the certificate by X509_get0_pubkey and not freed here, so a scheme must not
  // outlive the certificate it was made from.
  EVP_PKEY* key = nullptr;
  const EVP_MD* digest = nullptr;
  const EVP_MD* pss_mask_digest = nullptr;  // null: the key's own scheme
  int pss_salt_length = 0;
};

[[noreturn]] void ThrowBadAlgorithm() {
  throw CryptError(NTE_BAD_ALGID);
}

// RSASSA-PSS-params (RFC 4055) with their defaults: SHA-1, MGF1 with SHA-1,
// 20 octets of salt, trailer 1. The hash must be the signer's digest (RFC
// 4056), and the mask's digest one this platform knows.
void ReadPssParameters(const Bytes& parameters, SignatureScheme& scheme) {
  const unsigned char* cursor = parameters.data();
  const RsaPssParamsPtr pss(
      d2i_RSA_PSS_PARAMS(nullptr, &cursor, static_cast<long>(parameters.size())));
  // d2i moves the cursor past what it parsed; a cursor short of the end means trailing octets,
  // which are refused along with parameters that do not parse.
  if (!pss || cursor != parameters.data() + parameters.size()) ThrowBadAlgorithm();
  const EVP_MD* hash = pss->hashAlgorithm
                           ? KnownDigest(internal::DottedOid(pss->hashAlgorithm->algorithm))
                           : EVP_sha1();
  // An omitted hash field means SHA-1, so a SHA-256 signer whose parameters leave the field out is
  // refused here: the two digests differ.
  if (hash == nullptr || EVP_MD_get_type(hash) != EVP_MD_get_type(scheme.digest)) {
    ThrowBadAlgorithm();
  }
  // Set even when the field is absent. A non-null mask digest is also what tells
  // VerifySignatureOver to use PSS padding.
  scheme.pss_mask_digest = EVP_sha1();
  if (pss->maskGenAlgorithm) {
    if (OBJ_obj2nid(pss->maskGenAlgorithm->algorithm) != NID_mgf1) ThrowBadAlgorithm();
    // The parameter of MGF1 is itself an algorithm identifier, packed in an ANY, so it needs a
    // second decoding to reach the mask's digest.
    const X509AlgorPtr mask_hash(static_cast<X509_ALGOR*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(X509_ALGOR), pss->maskGenAlgorithm->parameter)));
    if (!mask_hash) ThrowBadAlgorithm();
    // Unlike the hash above, the mask's digest is not compared with the signer's; it only has to
    // be known.
    scheme.pss_mask_digest = KnownDigest(internal::DottedOid(mask_hash->algorithm));
    if (scheme.pss_mask_digest == nullptr) ThrowBadAlgorithm();
  }
  const long salt_length = pss->saltLength ? ASN1_INTEGER_get(pss->saltLength) : 20;
  // Negative values must not get through: ASN1_INTEGER_get returns -1 on error, and OpenSSL gives
  // negative salt lengths special meanings instead of reading them as a count.
  if (salt_length < 0 || salt_length > std::numeric_limits<int>::max()) ThrowBadAlgorithm();
  scheme.pss_salt_length = static_cast<int>(salt_length);
  if (pss->trailerField && ASN1_INTEGER_get(pss->trailerField) != 1) ThrowBadAlgorithm();
}

// Whether the key is of the type the OID's `key_nid` names.
bool IsKeyOf(EVP_PKEY* key, int key_nid) {
  // EVP_PKEY_type reduces aliases to the base type before comparing. The NID_undef test keeps an
  // unrecognised algorithm from matching a key whose type is undefined as well.
  return key_nid != NID_undef && EVP_PKEY_type(key_nid) == EVP_PKEY_get_base_id(key);
}

// The scheme of the signer with the certificate's key. The signer's digest
// must be one this platform knows (else CRYPT_E_UNKNOWN_ALGO). Its
// signature algorithm is a key algorithm (as GOST signers write it) or a
// signature algorithm (sha256WithRSAEncryption, ecdsa-with-SHA384,
// RSASSA-PSS); either must fit the key, and a signature algorithm that
// names a digest must name the signer's: anything else is NTE_BAD_ALGID.
// An RSASSA-PSS key signs with PSS only, as OpenSSL's CMS has it.
SignatureScheme SchemeOf(const SignerInfoLayout& signer, const Certificate& certificate) {
  SignatureScheme scheme;
  // The digest is settled before the key is looked at, so an unknown digest reports
  // CRYPT_E_UNKNOWN_ALGO even when the key would not fit either. ReadPssParameters also needs it
  // already set.
  scheme.digest = DigestOf(signer);
  scheme.key = X509_get0_pubkey(internal::NativeCertificate(certificate));
  if (scheme.key == nullptr) ThrowOpenSslFailure("X509_get0_pubkey", NTE_BAD_PUBLIC_KEY);
  const AlgorithmIdentifier algorithm = Algorithm(signer.signature_algorithm);
  const Asn1ObjectPtr object(internal::ObjectFromDottedOid(algorithm.oid));
  const int nid = object ? OBJ_obj2nid(object.get()) : NID_undef;
  // PSS takes its own path because its OID names no digest; hash, mask and salt come from the
  // parameters. Plain RSA keys and PSS-only keys are both accepted.
  if (nid == NID_rsassaPss) {
    const int key_type = EVP_PKEY_get_base_id(scheme.key);
    if (key_type != EVP_PKEY_RSA && key_type != EVP_PKEY_RSA_PSS) ThrowBadAlgorithm();
    ReadPssParameters(algorithm.parameters, scheme);
    return scheme;
  }
  int named_digest = NID_undef;
  int key_nid = nid;
  // For a signature algorithm the lookup splits the OID: sha256WithRSAEncryption gives SHA-256 and
  // rsaEncryption, so a signer whose digest is SHA-384 is refused. For a plain key algorithm the
  // lookup finds nothing and key_nid stays the algorithm itself. An algorithm that names no digest
  // skips the comparison and is judged by its key type alone.
  if (OBJ_find_sigid_algs(nid, &named_digest, &key_nid) == 1 && named_digest != NID_undef &&
      named_digest != EVP_MD_get_type(scheme.digest)) {
    ThrowBadAlgorithm();
  }
  // An unknown OID ends here with NID_undef. So does a PSS-only key under rsaEncryption, since its
  // base type is not EVP_PKEY_RSA.
  if (!IsKeyOf(scheme.key, key_nid)) ThrowBadAlgorithm();
  return scheme;
}

// The content as one block.
ContentReader OneBlock(std::span<const std::uint8_t> content) {
  // The reader holds a view, not a copy, so the octets must outlive it. It serves one pass: the
  // first call gives the content and later calls give the empty block that means the end. Empty
  // content therefore ends at the first call.
  return [content, given = false]() mutable -> std::optional<std::span<const std::uint8_t>> {
    if (given) return std::span<const std::uint8_t>();
    given = true;
    return content;
  };
}

// Feeds every block of the content to `consume`; throws the reader's code
// when it fails.
template <typename Consume>
void ReadBlocks(const ContentReader& content, Consume consume) {
  for (;;) {
    const auto block = content();
    // The reader's code is taken from the last error at once, before another call can overwrite
    // it.
    if (!block) throw CryptError(static_cast<HRESULT>(GetLastError()));
    if (block->empty()) return;
    // The block must be used up before the loop asks for the next one, because a block is valid
    // only until the next call.
    consume(*block);
  }
}

// Throws unless the signer's message-digest attribute holds the content's
// digest.
void CheckMessageDigest(const SignerInfoLayout& signer, const EVP_MD* digest,
                        const ContentReader& content) {
  const auto attributes = SignedAttributesOf(signer);
  const auto message_digest = std::find_if(
      attributes.begin(), attributes.end(),
      [](const CryptAttribute& attribute) { return attribute.oid == szOID_RSA_messageDigest; });
  // The attribute must hold exactly one value; none or several are reported the same way as a
  // missing attribute.
  if (message_digest == attributes.end() || message_digest->values.size() != 1) {
    throw CryptError(CRYPT_E_AUTH_ATTR_MISSING);
  }
  // Decoded before any content is read, so a malformed attribute fails without consuming the
  // reader.
  const Bytes expected = OctetStringContent(message_digest->values.front());
  const EvpMdCtxPtr context(Checked(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
  CheckedOne(EVP_DigestInit_ex(context.get(), digest, nullptr), "EVP_DigestInit_ex",
             CRYPT_E_UNKNOWN_ALGO);
  ReadBlocks(content, [&](std::span<const std::uint8_t> block) {
    CheckedOne(EVP_DigestUpdate(context.get(), block.data(), block.size()), "EVP_DigestUpdate");
  });
  Bytes actual(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  CheckedOne(EVP_DigestFinal_ex(context.get(), actual.data(), &length), "EVP_DigestFinal_ex");
  // The buffer starts at the largest digest size and is cut to the real one, for SHA-256 from 64
  // octets to 32; otherwise the comparison with the attribute's value could not match.
  actual.resize(length);
  if (actual != expected) throw CryptError(CRYPT_E_HASH_VALUE);
}

// The message's certificates in message order.
CertStore StoreOf(const SignedDataLayout& message) {
  CertStore store = CertStore::OpenMemory();
  for (const Bytes& der : message.certificates) {
    auto certificate = Certificate::FromDer(der);
    if (!certificate) continue;  // another kind of CertificateChoices
    // CERT_STORE_ADD_ALWAYS does not look for an existing copy, so a certificate the message
    // carries twice is in the store twice.
    if (!store.AddCertificate(*certificate, CERT_STORE_ADD_ALWAYS)) {
      throw CryptError(static_cast<HRESULT>(GetLastError()));
    }
  }
  return store;
}

// Shared by both kinds of signer: the octets are the content itself, or the re-tagged signed
// attributes. It digests them with the scheme's digest and checks the signer's signature in the
// same pass.
void VerifySignatureOver(const SignerInfoLayout& signer, const SignatureScheme& scheme,
                         const ContentReader& signed_octets) {
  const EvpMdCtxPtr context(Checked(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
  // Owned by the digest context and filled in by EVP_DigestVerifyInit, so the PSS settings can
  // only follow that call, and nothing frees it separately.
  EVP_PKEY_CTX* key_context = nullptr;
  CheckedOne(EVP_DigestVerifyInit(context.get(), &key_context, scheme.digest, nullptr, scheme.key),
             "EVP_DigestVerifyInit", NTE_BAD_ALGID);
  if (scheme.pss_mask_digest != nullptr) {
    CheckedOne(EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PSS_PADDING),
               "EVP_PKEY_CTX_set_rsa_padding", NTE_BAD_ALGID);
    CheckedOne(EVP_PKEY_CTX_set_rsa_mgf1_md(key_context, scheme.pss_mask_digest),
               "EVP_PKEY_CTX_set_rsa_mgf1_md", NTE_BAD_ALGID);
    CheckedOne(EVP_PKEY_CTX_set_rsa_pss_saltlen(key_context, scheme.pss_salt_length),
               "EVP_PKEY_CTX_set_rsa_pss_saltlen", NTE_BAD_ALGID);
  }
  ReadBlocks(signed_octets, [&](std::span<const std::uint8_t> block) {
    CheckedOne(EVP_DigestVerifyUpdate(context.get(), block.data(), block.size()),
               "EVP_DigestVerifyUpdate", NTE_FAIL);
  });
  const Bytes signature = OctetStringContent(signer.signature);
  // Only 1 means verified. OpenSSL returns 0 for a mismatch and may return a negative value for
  // other errors, so testing for non-zero would accept some failures.
  if (EVP_DigestVerifyFinal(context.get(), signature.data(), signature.size()) != 1) {
    ThrowOpenSslFailure("EVP_DigestVerifyFinal", NTE_BAD_SIGNATURE);
  }
}

}  // namespace

// Goes through two phases. Octets gather in `received` until the final update succeeds; from then
// on `layout` is set, and its presence is the sole mark that the message is decoded. The accessors
// turn a query in the wrong phase, of the wrong message type or with a bad index into the matching
// exception.
struct SignedMessage::State {
  Bytes received;
  std::optional<SignedDataLayout> layout;

  const SignedDataLayout& Decoded() const {
    if (!layout) throw CryptError(CRYPT_E_STREAM_MSG_NOT_READY);
    return *layout;
  }
  // Checks the phase before the type, so an undecoded message reports CRYPT_E_STREAM_MSG_NOT_READY
  // and not a wrong type. Queries that suit any content type use Decoded instead.
  SignedDataLayout& SignedData() {
    const SignedDataLayout& decoded = Decoded();
    if (!decoded.is_signed_data) throw CryptError(CRYPT_E_INVALID_MSG_TYPE);
    return *layout;
  }
  // Shares the checks of the other overload; the cast is harmless because that overload changes
  // nothing, and the result is const again.
  const SignedDataLayout& SignedData() const { return const_cast<State*>(this)->SignedData(); }

  template <typename Parts>
  static auto& At(Parts& parts, DWORD index) {
    // Covers the empty list too: index 0 of no signers is CRYPT_E_INVALID_INDEX. The returned
    // reference keeps the constness of the list passed in.
    if (index >= parts.size()) throw CryptError(CRYPT_E_INVALID_INDEX);
    return parts[index];
  }
};

// State is complete only in this file, so the members that create, move or destroy it are defined
// here. A moved-from message has no State and must be assigned to before its next use.
SignedMessage::SignedMessage() : m_state(std::make_unique<State>()) {}
SignedMessage::SignedMessage(SignedMessage&&) noexcept = default;
SignedMessage& SignedMessage::operator=(SignedMessage&&) noexcept = default;
SignedMessage::~SignedMessage() = default;

// Chunks are only collected; nothing is parsed before the final one, so bad octets in an early
// chunk are reported late. The lambda signals failure by throwing, and ReportingFailures turns
// that into false and the last error.
bool SignedMessage::Update(std::span<const std::uint8_t> octets, bool final) {
  return ReportingFailures(false, [&] {
    if (m_state->layout) throw CryptError(CRYPT_E_MSG_ERROR);
    m_state->received.insert(m_state->received.end(), octets.begin(), octets.end());
    if (!final) return true;
    const auto definite = internal::WithDefiniteLengths(m_state->received);
    if (!definite) throw CryptError(CRYPT_E_ASN1_BADTAG);
    auto layout = internal::ReadSignedData(*definite);
    if (!layout) throw CryptError(CRYPT_E_ASN1_BADTAG);
    // Every attribute of every signer is read once and the result dropped, so that a malformed one
    // fails the final update and not some later query.
    for (const SignerInfoLayout& signer : layout->signers) {
      SignedAttributesOf(signer);  // throws when one does not decode
      for (const Bytes& attribute : signer.unsigned_attributes) {
        if (!internal::ReadAttribute(attribute)) throw CryptError(CRYPT_E_ASN1_BADTAG);
      }
    }
    // Set last, after all the checks: a failed final update leaves the message undecoded, and
    // queries still answer CRYPT_E_STREAM_MSG_NOT_READY.
    m_state->layout = std::move(layout);
    // Assigning a new object lets go of the buffer's memory, which clear() would keep.
    m_state->received = Bytes();
    return true;
  });
}

std::optional<DWORD> SignedMessage::Type() const {
  return ReportingFailures(std::optional<DWORD>(), [&]() -> std::optional<DWORD> {
    // Uses Decoded, not SignedData, because telling the type must work for messages that are not
    // signed data.
    return MessageTypeOf(internal::DottedOid(m_state->Decoded().content_type));
  });
}

std::optional<std::string> SignedMessage::InnerContentType() const {
  return ReportingFailures(std::optional<std::string>(), [&]() -> std::optional<std::string> {
    DerReader outer(m_state->SignedData().encapsulated_content_info);
    const auto info = outer.Next(kTagSequence);
    if (!info) throw CryptError(CRYPT_E_ASN1_BADTAG);
    DerReader fields(info->content);
    const auto oid = fields.Next(kTagOid);
    if (!oid) throw CryptError(CRYPT_E_ASN1_BADTAG);
    return internal::DottedOid(oid->whole);
  });
}

std::optional<bool> SignedMessage::IsDetached() const {
  return ReportingFailures(std::optional<bool>(), [&]() -> std::optional<bool> {
    // The result has three states: none is a failure, while false means the content is inside.
    // Test for a value before reading the bool.
    return !EncapsulatedContent(m_state->SignedData().encapsulated_content_info);
  });
}

std::optional<Bytes> SignedMessage::Content() const {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    const auto content = EncapsulatedContent(m_state->SignedData().encapsulated_content_info);
    // Detached and zero-length content both give empty octets; IsDetached tells them apart.
    if (!content) return Bytes();
    DerReader inner(content->content);
    const auto octets = inner.Next(kTagOctetString);
    // The [0] element must hold one OCTET STRING and nothing after it.
    if (!octets || !inner.AtEnd()) throw CryptError(CRYPT_E_ASN1_BADTAG);
    return Bytes(octets->content.begin(), octets->content.end());
  });
}

std::optional<DWORD> SignedMessage::SignerCount() const {
  return ReportingFailures(std::optional<DWORD>(), [&]() -> std::optional<DWORD> {
    return static_cast<DWORD>(m_state->SignedData().signers.size());
  });
}

std::optional<SignerInfo> SignedMessage::Signer(DWORD index) const {
  return ReportingFailures(std::optional<SignerInfo>(), [&]() -> std::optional<SignerInfo> {
    // The signer is decoded afresh on each call from its stored encodings, so unsigned attributes
    // added since the message was read appear too, after the older ones.
    const SignerInfoLayout& layout = State::At(m_state->SignedData().signers, index);
    SignerInfo info;
    info.version = SmallInteger(layout.version);
    ReadSignerIdentifier(layout.sid, info);
    info.hash_algorithm = Algorithm(layout.digest_algorithm);
    info.hash_encryption_algorithm = Algorithm(layout.signature_algorithm);
    info.encrypted_hash = OctetStringContent(layout.signature);
    info.authenticated_attributes = SignedAttributesOf(layout);
    for (const Bytes& attribute : layout.unsigned_attributes) {
      info.unauthenticated_attributes.push_back(*internal::ReadAttribute(attribute));
    }
    return info;
  });
}

std::optional<std::vector<CryptAttribute>> SignedMessage::SignedAttributes(DWORD index) const {
  return ReportingFailures(
      std::optional<std::vector<CryptAttribute>>(),
      [&]() -> std::optional<std::vector<CryptAttribute>> {
        return SignedAttributesOf(State::At(m_state->SignedData().signers, index));
      });
}

std::optional<Bytes> SignedMessage::EncodedSigner(DWORD index) const {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    // Put together from the stored parts, so it reflects added unsigned attributes and is not
    // necessarily the encoding first received.
    return State::At(m_state->SignedData().signers, index).Encode();
  });
}

std::optional<DWORD> SignedMessage::CertificateCount() const {
  return ReportingFailures(std::optional<DWORD>(), [&]() -> std::optional<DWORD> {
    // Counts every stored element, including any that is not an X.509 certificate, so it can
    // exceed the number in CertificateStore.
    return static_cast<DWORD>(m_state->SignedData().certificates.size());
  });
}

std::optional<Bytes> SignedMessage::EncodedCertificate(DWORD index) const {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    return State::At(m_state->SignedData().certificates, index);
  });
}

std::optional<std::vector<Certificate>> SignedMessage::Certificates() const {
  return ReportingFailures(std::optional<std::vector<Certificate>>(),
                           [&]() -> std::optional<std::vector<Certificate>> {
                             std::vector<Certificate> certificates;
                             for (const Bytes& der : m_state->SignedData().certificates) {
                               auto certificate = Certificate::FromDer(der);
                               // Stricter than StoreOf, which skips such an element: here one of
                               // them fails the whole call, so positions in the result match the
                               // indexes of EncodedCertificate.
                               if (!certificate) throw CryptError(CRYPT_E_ASN1_BADTAG);
                               certificates.push_back(std::move(*certificate));
                             }
                             return certificates;
                           });
}

std::optional<CertStore> SignedMessage::CertificateStore() const {
  return ReportingFailures(std::optional<CertStore>(), [&]() -> std::optional<CertStore> {
    return StoreOf(m_state->SignedData());
  });
}

std::optional<DWORD> SignedMessage::CrlCount() const {
  return ReportingFailures(std::optional<DWORD>(), [&]() -> std::optional<DWORD> {
    return static_cast<DWORD>(m_state->SignedData().crls.size());
  });
}

std::optional<Bytes> SignedMessage::EncodedCrl(DWORD index) const {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    return State::At(m_state->SignedData().crls, index);
  });
}

bool SignedMessage::VerifyContentDigest(DWORD index, std::span<const std::uint8_t> content) const {
  // Comes before the digest lookup, which must be able to find the GOST algorithms in OpenSSL.
  GostEngineLoaded();
  return ReportingFailures(false, [&] {
    const SignerInfoLayout& signer = State::At(m_state->SignedData().signers, index);
    // Compares digests only; the signature itself is not checked, so true does not show who
    // signed.
    CheckMessageDigest(signer, DigestOf(signer), OneBlock(content));
    return true;
  });
}

bool SignedMessage::VerifyDetachedSignature(DWORD index,
                                            std::span<const std::uint8_t> content) const {
  return VerifyDetachedSignature(index, OneBlock(content));
}

// The content reader gives a single pass, and each path reads it once: without signed attributes
// the signature check consumes it, with them the digest check does, and the signature is then
// checked over the attributes. The two steps together tie the signature to the content.
bool SignedMessage::VerifyDetachedSignature(DWORD index, const ContentReader& content,
                                            const GetSignerCertificate& get_signer) const {
  GostEngineLoaded();
  return ReportingFailures(false, [&] {
    const SignedDataLayout& message = m_state->SignedData();
    const SignerInfoLayout& signer = State::At(message.signers, index);
    SignerInfo identifier;
    ReadSignerIdentifier(signer.sid, identifier);
    // Built even when the caller supplies `get_signer`, which receives it as the place to search.
    const CertStore store = StoreOf(message);
    const std::optional<Certificate> certificate =
        get_signer ? get_signer(identifier, store) : FindSignerCertificate(store, identifier);
    if (!certificate) throw CryptError(CRYPT_E_SIGNER_NOT_FOUND);
    // Algorithm and key mismatches are found here, before the first block of a possibly long
    // content is read.
    const SignatureScheme scheme = SchemeOf(signer, *certificate);
    if (!signer.signed_attributes) {
      VerifySignatureOver(signer, scheme, content);
      return true;
    }
    CheckMessageDigest(signer, scheme.digest, content);
    // The signature is over the attributes' SET OF, tagged as a SET.
    Bytes signed_attributes = *signer.signed_attributes;
    // The message stores the attributes under their context tag, but the signer signed them as a
    // SET. Only the first octet differs, since length and content are the same. The change is made
    // on a copy, so the message still re-encodes as it was read.
    signed_attributes.front() = kTagSet;
    VerifySignatureOver(signer, scheme, OneBlock(signed_attributes));
    return true;
  });
}

// Unsigned attributes lie outside what is signed, so the signature stays valid. The attribute is
// encoded before the list is touched, and a bad one leaves the signer unchanged.
bool SignedMessage::AddUnsignedAttribute(DWORD index, const CryptAttribute& attribute) {
  return ReportingFailures(false, [&] {
    SignerInfoLayout& layout = State::At(m_state->SignedData().signers, index);
    auto encoded = internal::EncodeAttribute(attribute);
    if (!encoded) throw CryptError(CRYPT_E_ASN1_BADTAG);
    layout.unsigned_attributes.push_back(std::move(*encoded));
    return true;
  });
}

bool SignedMessage::AddEncodedSigner(std::span<const std::uint8_t> signer_info) {
  return ReportingFailures(false, [&] {
    SignedDataLayout& layout = m_state->SignedData();
    auto signer = internal::ReadSignerInfo(signer_info);
    if (!signer) throw CryptError(CRYPT_E_ASN1_BADTAG);
    // Called only for its exception: an unreadable digest algorithm is refused before anything in
    // the message changes.
    Algorithm(signer->digest_algorithm);
    // RFC 5652: a version 3 signer makes the SignedData version 3.
    static const Bytes kVersion3 = {kTagInteger, 0x01, 0x03};
    // The version is only ever raised: 1 becomes 3, while 4 or 5 stays.
    if (SmallInteger(signer->version) == 3 && SmallInteger(layout.version) < 3) {
      layout.version = kVersion3;
    }
    // Compared as encoded octets, not by OID: the same digest once with NULL parameters and once
    // without counts as two entries.
    if (std::find(layout.digest_algorithms.begin(), layout.digest_algorithms.end(),
                  signer->digest_algorithm) == layout.digest_algorithms.end()) {
      layout.digest_algorithms.push_back(signer->digest_algorithm);
    }
    layout.signers.push_back(std::move(*signer));
    return true;
  });
}

bool SignedMessage::AddEncodedCertificate(std::span<const std::uint8_t> certificate) {
  return ReportingFailures(false, [&] {
    SignedDataLayout& layout = m_state->SignedData();
    // Checks the outer shape only. Any single DER element is accepted, so one that is not a
    // certificate shows up later, when Certificates fails on it.
    if (!internal::IsOneElement(certificate)) throw CryptError(CRYPT_E_ASN1_BADTAG);
    layout.certificates.emplace_back(certificate.begin(), certificate.end());
    return true;
  });
}

bool SignedMessage::AddEncodedCrl(std::span<const std::uint8_t> crl) {
  return ReportingFailures(false, [&] {
    SignedDataLayout& layout = m_state->SignedData();
    // As with certificates, the element is not parsed as a CRL; it is stored octet for octet.
    if (!internal::IsOneElement(crl)) throw CryptError(CRYPT_E_ASN1_BADTAG);
    layout.crls.emplace_back(crl.begin(), crl.end());
    return true;
  });
}

std::optional<Bytes> SignedMessage::Encoded() const {
  // Needs a decoded message but not signed data, so other content types can be written out again
  // too.
  return ReportingFailures(std::optional<Bytes>(),
                           [&]() -> std::optional<Bytes> { return m_state->Decoded().Encode(); });
}

}  // namespace platform::crypt
