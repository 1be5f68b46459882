// The signed-message decoder: the message is kept as the encodings of its
// parts (signed_message_layout), read on the final update; queries decode
// a part when asked, controls replace or append parts, and re-encoding
// writes every part as it was read.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>

#include "platform/crypt/cert_find.h"
#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/hashing.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/der_reader.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/internal/signed_message_layout.h"
#include "platform/crypt/oid_info.h"
#include "platform/crypt/openssl_handles.h"
#include "platform/crypt/signed_message.h"

namespace platform::crypt {
namespace {

using internal::DerReader;
using internal::SignedDataLayout;
using internal::SignerInfoLayout;

// The arc after 1.2.840.113549.1.7 of the PKCS #7 content types is the
// message type.
DWORD MessageTypeOf(const std::string& content_type) {
  // The prefix ends in a dot, so a match leaves exactly one character: 1.2.840.113549.1.7.2 gives
  // 2. An arc of two digits, such as 10, fails the length test and gives 0, like an unrelated OID.
  static constexpr std::string_view kPkcs7 = "1.2.840.113549.1.7.";
  if (content_type.size() != kPkcs7.size() + 1 || !content_type.starts_with(kPkcs7)) return 0;
  const char arc = content_type.back();
  // Arcs outside 1 to 6 give 0 as well, so 0 means "no known type" and is not an error.
  return arc >= '1' && arc <= '6' ? static_cast<DWORD>(arc - '0') : 0;
}

// Reads a DER INTEGER of one to four content octets, the most a DWORD holds, and throws for an
// empty or longer one. The octets are shifted in from the most significant: 02 01 03 gives 3, and
// 02 02 01 00 gives 256.
DWORD SmallInteger(std::span<const std::uint8_t> element) {
  DerReader reader(element);
  const auto integer = reader.Next(internal::kTagInteger);
  if (!integer || integer->content.empty() || integer->content.size() > 4) {
    throw CryptError(CRYPT_E_ASN1_BADTAG);
  }
  DWORD value = 0;
  for (const std::uint8_t octet : integer->content) value = (value << 8) | octet;
  return value;
}

// Turns a failed read into an exception, so callers can use the result directly. AddEncodedSigner
// calls it for that exception alone.
AlgorithmIdentifier Algorithm(std::span<const std::uint8_t> element) {
  auto algorithm = internal::ReadAlgorithm(element);
  if (!algorithm) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return std::move(*algorithm);
}

// Takes the octets inside the SET, without its tag and length. One attribute that does not decode
// fails the whole list; no partial list is returned.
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

// An absent field gives an empty list, so the result can't tell a signer without signed attributes
// from one whose set is empty. Code that must know, such as VerifyDetachedSignature, tests
// signed_attributes itself.
std::vector<CryptAttribute> SignedAttributesOf(const SignerInfoLayout& signer) {
  if (!signer.signed_attributes) return {};
  DerReader reader(*signer.signed_attributes);
  // The stored field keeps its outer header, which is stripped here. The tag is not compared.
  return Attributes(reader.Next()->content);
}

// The [0] element of an EncapsulatedContentInfo; none when the content is
// absent (a detached message).
std::optional<internal::DerElement> EncapsulatedContent(std::span<const std::uint8_t> info_octets) {
  DerReader outer(info_octets);
  const auto info = outer.Next(internal::kTagSequence);
  if (!info) throw CryptError(CRYPT_E_ASN1_BADTAG);
  DerReader fields(info->content);
  if (!fields.Next(internal::kTagOid)) throw CryptError(CRYPT_E_ASN1_BADTAG);
  // Nothing after the content type is the one case reported as absent. Anything there other than a
  // [0] element is an error, so a malformed message is not taken for a detached one.
  if (fields.AtEnd()) return std::nullopt;
  const auto content = fields.Next(internal::kTagContext0);
  if (!content) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return content;
}

// Fills one of two forms in `info`: the key identifier alone, or the issuer with the serial
// number. The fields of the other form are left as they were.
void ReadSignerIdentifier(std::span<const std::uint8_t> sid, SignerInfo& info) {
  DerReader outer(sid);
  const auto element = outer.Next();
  if (element->tag == internal::kTagKeyIdentifier) {
    info.key_identifier.assign(element->content.begin(), element->content.end());
    return;
  }
  DerReader fields(element->content);
  const auto issuer = fields.Next(internal::kTagSequence);
  const auto serial = fields.Next(internal::kTagInteger);
  if (!issuer || !serial || !fields.AtEnd()) throw CryptError(CRYPT_E_ASN1_BADTAG);
  // The issuer keeps its SEQUENCE header, since a name is handled as a complete encoding, while
  // the serial number below loses its header.
  info.issuer.assign(issuer->whole.begin(), issuer->whole.end());
  // DER stores integers with the most significant octet first, CryptoAPI with the least
  // significant first, hence the reverse iterators: content 01 2C becomes 2C 01.
  info.serial_number.assign(serial->content.rbegin(), serial->content.rend());
}

// Strips the header from an OCTET STRING. Both the message-digest value and the signature are
// stored with it, and the header must not enter the comparison or the signature check.
Bytes OctetStringContent(std::span<const std::uint8_t> element) {
  DerReader reader(element);
  const auto octets = reader.Next(internal::kTagOctetString);
  if (!octets) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return Bytes(octets->content.begin(), octets->content.end());
}

const OidInfo& DigestInfoOf(const SignerInfoLayout& signer) {
  // The lookup is limited to the hash group, so an OID known only as another kind of algorithm is
  // refused.
  const OidInfo* info =
      FindOidInfoByOid(Algorithm(signer.digest_algorithm).oid, CRYPT_HASH_ALG_OID_GROUP_ID);
  if (info == nullptr) throw CryptError(CRYPT_E_UNKNOWN_ALGO);
  return *info;
}

// Goes from the signer's OID through the OID table to OpenSSL's digest. An algorithm must be known
// to both; missing from either, it gives CRYPT_E_UNKNOWN_ALGO.
const EVP_MD* DigestOf(const SignerInfoLayout& signer) {
  const Asn1ObjectPtr oid(internal::ObjectFromDottedOid(std::string(DigestInfoOf(signer).oid)));
  const EVP_MD* digest = EVP_get_digestbyobj(oid.get());
  if (digest == nullptr) throw CryptError(CRYPT_E_UNKNOWN_ALGO);
  return digest;
}

// The content as one block.
ContentReader OneBlock(std::span<const std::uint8_t> content) {
  // The reader keeps a view and not a copy, so the octets must outlive it. It can be read through
  // once; a second pass needs a new reader.
  return [content, given = false]() mutable -> std::optional<std::span<const std::uint8_t>> {
    // An empty block is the end mark ReadBlocks waits for. Empty content therefore ends on the
    // first call, with nothing consumed.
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
    // No value means failure, which is different from an empty block. The code is taken at once,
    // before another call can replace the thread's last error.
    if (!block) throw CryptError(static_cast<HRESULT>(GetLastError()));
    // A reader must not hand out an empty block midway, because whatever follows it would not be
    // read.
    if (block->empty()) return;
    consume(*block);
  }
}

// Throws unless the signer's message-digest attribute holds the content's
// digest.
void CheckMessageDigest(const SignerInfoLayout& signer, const ContentReader& content) {
  const OidInfo& info = DigestInfoOf(signer);
  const auto attributes = SignedAttributesOf(signer);
  const auto message_digest = std::find_if(
      attributes.begin(), attributes.end(),
      [](const CryptAttribute& attribute) { return attribute.oid == szOID_RSA_messageDigest; });
  // A signer without signed attributes also ends here, as its list is empty. The attribute must
  // carry exactly one value, otherwise it would be unclear which digest to compare.
  if (message_digest == attributes.end() || message_digest->values.size() != 1) {
    throw CryptError(CRYPT_E_AUTH_ATTR_MISSING);
  }
  const Bytes expected = OctetStringContent(message_digest->values.front());
  auto hash = Hash::Create(info.algorithm);
  if (!hash) throw CryptError(CRYPT_E_UNKNOWN_ALGO);
  // The content is hashed block by block, so a large detached file need not be in memory as a
  // whole.
  ReadBlocks(content, [&](std::span<const std::uint8_t> block) {
    if (!hash->Update(block)) throw CryptError(NTE_FAIL);
  });
  const std::optional<Bytes> actual = hash->Finish();
  if (!actual) throw CryptError(NTE_FAIL);
  // The comparison covers length as well as octets, so a truncated digest does not match.
  if (*actual != expected) throw CryptError(CRYPT_E_HASH_VALUE);
}

// The message's certificates in message order.
CertStore StoreOf(const SignedDataLayout& message) {
  CertStore store = CertStore::OpenMemory();
  for (const Bytes& der : message.certificates) {
    auto certificate = Certificate::FromDer(der);
    if (!certificate) continue;  // another kind of CertificateChoices
    // Adding with CERT_STORE_ADD_ALWAYS keeps repeated certificates as separate entries instead of
    // merging or refusing them.
    if (!store.AddCertificate(*certificate, CERT_STORE_ADD_ALWAYS)) {
      throw CryptError(static_cast<HRESULT>(GetLastError()));
    }
  }
  return store;
}

// Checks the signature in `signer` over whatever `signed_octets` yields: the content itself or the
// re-tagged signed attributes. The scheme follows from the key's type and `digest`; the signer's
// signature_algorithm field is not consulted.
void VerifySignatureOver(const SignerInfoLayout& signer, const Certificate& certificate,
                         const EVP_MD* digest, const ContentReader& signed_octets) {
  // The key is borrowed from the certificate and must not be freed here.
  EVP_PKEY* key = X509_get0_pubkey(internal::NativeCertificate(certificate));
  if (key == nullptr) ThrowOpenSslFailure("X509_get0_pubkey", NTE_BAD_PUBLIC_KEY);
  const EvpMdCtxPtr context(Checked(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
  CheckedOne(EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key),
             "EVP_DigestVerifyInit", NTE_BAD_ALGID);
  ReadBlocks(signed_octets, [&](std::span<const std::uint8_t> block) {
    CheckedOne(EVP_DigestVerifyUpdate(context.get(), block.data(), block.size()),
               "EVP_DigestVerifyUpdate", NTE_FAIL);
  });
  const Bytes signature = OctetStringContent(signer.signature);
  // OpenSSL returns 0 for a signature that does not match and may return a negative value for
  // other errors, so only 1 counts as success.
  if (EVP_DigestVerifyFinal(context.get(), signature.data(), signature.size()) != 1) {
    ThrowOpenSslFailure("EVP_DigestVerifyFinal", NTE_BAD_SIGNATURE);
  }
}

}  // namespace

// Holds a message in one of two phases. Octets gather in `received` until the final update, then
// `layout` is set and serves the queries and controls. Whether `layout` has a value is the only
// mark of the phase.
struct SignedMessage::State {
  Bytes received;
  std::optional<SignedDataLayout> layout;

  // Enough for what applies to any decoded message, such as its type and its encoding. Queries
  // about signers, certificates or CRLs go through SignedData, which also checks the message type.
  const SignedDataLayout& Decoded() const {
    if (!layout) throw CryptError(CRYPT_E_STREAM_MSG_NOT_READY);
    return *layout;
  }
  SignedDataLayout& SignedData() {
    const SignedDataLayout& decoded = Decoded();
    if (!decoded.is_signed_data) throw CryptError(CRYPT_E_INVALID_MSG_TYPE);
    // Returns the member and not `decoded`, which is const, because the controls change the layout
    // through this reference.
    return *layout;
  }
  const SignedDataLayout& SignedData() const { return const_cast<State*>(this)->SignedData(); }

  template <typename Parts>
  static auto& At(Parts& parts, DWORD index) {
    // Indexes start at 0, so with two signers 2 is already refused, and an empty list refuses
    // every index.
    if (index >= parts.size()) throw CryptError(CRYPT_E_INVALID_INDEX);
    return parts[index];
  }
};

// The special members are defined in this file because the unique_ptr needs the complete State to
// destroy it. A moved-from message has no state and may only be assigned to or destroyed.
SignedMessage::SignedMessage() : m_state(std::make_unique<State>()) {}
SignedMessage::SignedMessage(SignedMessage&&) noexcept = default;
SignedMessage& SignedMessage::operator=(SignedMessage&&) noexcept = default;
SignedMessage::~SignedMessage() = default;

bool SignedMessage::Update(std::span<const std::uint8_t> octets, bool final) {
  return ReportingFailures(false, [&] {
    // A decoded message takes no more octets, not even an empty final update.
    if (m_state->layout) throw CryptError(CRYPT_E_MSG_ERROR);
    m_state->received.insert(m_state->received.end(), octets.begin(), octets.end());
    if (!final) return true;
    const auto definite = internal::WithDefiniteLengths(m_state->received);
    if (!definite) throw CryptError(CRYPT_E_ASN1_BADTAG);
    auto layout = internal::ReadSignedData(*definite);
    if (!layout) throw CryptError(CRYPT_E_ASN1_BADTAG);
    // Attributes are decoded once here just to find errors, so a bad one fails the update and not
    // some later query.
    for (const SignerInfoLayout& signer : layout->signers) {
      SignedAttributesOf(signer);  // throws when one does not decode
      for (const Bytes& attribute : signer.unsigned_attributes) {
        if (!internal::ReadAttribute(attribute)) throw CryptError(CRYPT_E_ASN1_BADTAG);
      }
    }
    // Set only after all the checks. When one of them throws, the layout stays empty and queries
    // go on answering CRYPT_E_STREAM_MSG_NOT_READY.
    m_state->layout = std::move(layout);
    // Assigning a new vector gives up the buffer, which clear() would keep allocated for the life
    // of the message.
    m_state->received = Bytes();
    return true;
  });
}

std::optional<DWORD> SignedMessage::Type() const {
  return ReportingFailures(std::optional<DWORD>(), [&]() -> std::optional<DWORD> {
    // Uses Decoded and not SignedData, so the type can be asked of messages that are not signed
    // data.
    return MessageTypeOf(internal::DottedOid(m_state->Decoded().content_type));
  });
}

std::optional<std::string> SignedMessage::InnerContentType() const {
  return ReportingFailures(std::optional<std::string>(), [&]() -> std::optional<std::string> {
    DerReader outer(m_state->SignedData().encapsulated_content_info);
    const auto info = outer.Next(internal::kTagSequence);
    if (!info) throw CryptError(CRYPT_E_ASN1_BADTAG);
    DerReader fields(info->content);
    const auto oid = fields.Next(internal::kTagOid);
    if (!oid) throw CryptError(CRYPT_E_ASN1_BADTAG);
    // DottedOid is given the whole element, header included, as `whole` and not `content` is
    // passed.
    return internal::DottedOid(oid->whole);
  });
}

std::optional<bool> SignedMessage::IsDetached() const {
  return ReportingFailures(std::optional<bool>(), [&]() -> std::optional<bool> {
    return !EncapsulatedContent(m_state->SignedData().encapsulated_content_info);
  });
}

std::optional<Bytes> SignedMessage::Content() const {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    const auto content = EncapsulatedContent(m_state->SignedData().encapsulated_content_info);
    // Detached and empty content both give empty octets; IsDetached tells them apart.
    if (!content) return Bytes();
    DerReader inner(content->content);
    const auto octets = inner.Next(internal::kTagOctetString);
    // The [0] element must hold one OCTET STRING and nothing after it. Content of another ASN.1
    // type is an error here, not raw octets.
    if (!octets || !inner.AtEnd()) throw CryptError(CRYPT_E_ASN1_BADTAG);
    return Bytes(octets->content.begin(), octets->content.end());
  });
}

std::optional<DWORD> SignedMessage::SignerCount() const {
  return ReportingFailures(std::optional<DWORD>(), [&]() -> std::optional<DWORD> {
    // For a message that is not signed data, SignedData throws, so the caller gets no value
    // instead of a count of 0.
    return static_cast<DWORD>(m_state->SignedData().signers.size());
  });
}

std::optional<SignerInfo> SignedMessage::Signer(DWORD index) const {
  return ReportingFailures(std::optional<SignerInfo>(), [&]() -> std::optional<SignerInfo> {
    const SignerInfoLayout& layout = State::At(m_state->SignedData().signers, index);
    // Built anew from the stored encodings on each call, so it includes attributes added since by
    // AddUnsignedAttribute, and changing the result does not change the message.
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
    return State::At(m_state->SignedData().signers, index).Encode();
  });
}

std::optional<DWORD> SignedMessage::CertificateCount() const {
  return ReportingFailures(std::optional<DWORD>(), [&]() -> std::optional<DWORD> {
    // Counts every stored element, including kinds that are not plain certificates, so it can
    // exceed the number of entries in CertificateStore.
    return static_cast<DWORD>(m_state->SignedData().certificates.size());
  });
}

std::optional<Bytes> SignedMessage::EncodedCertificate(DWORD index) const {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    // Returns a copy of the stored octets without decoding them, so every index below
    // CertificateCount works, whatever kind of element it holds.
    return State::At(m_state->SignedData().certificates, index);
  });
}

std::optional<std::vector<Certificate>> SignedMessage::Certificates() const {
  return ReportingFailures(std::optional<std::vector<Certificate>>(),
                           [&]() -> std::optional<std::vector<Certificate>> {
                             std::vector<Certificate> certificates;
                             for (const Bytes& der : m_state->SignedData().certificates) {
                               auto certificate = Certificate::FromDer(der);
                               // Stricter than CertificateStore: one element that is not a
                               // certificate fails the whole call, where the store would leave it
                               // out.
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
  GostEngineLoaded();
  return ReportingFailures(false, [&] {
    // Compares the content with the signed digest only. The signature over that attribute and the
    // signer's certificate are not looked at, and a signer without signed attributes fails with
    // CRYPT_E_AUTH_ATTR_MISSING.
    CheckMessageDigest(State::At(m_state->SignedData().signers, index), OneBlock(content));
    return true;
  });
}

bool SignedMessage::VerifyDetachedSignature(DWORD index,
                                            std::span<const std::uint8_t> content) const {
  return VerifyDetachedSignature(index, OneBlock(content));
}

// Finds the signer's certificate, then checks the signature along one of two paths, depending on
// whether there are signed attributes. Success ties the content to that certificate's key; no
// chain is built and no validity dates are compared in this method.
bool SignedMessage::VerifyDetachedSignature(DWORD index, const ContentReader& content,
                                            const GetSignerCertificate& get_signer) const {
  GostEngineLoaded();
  return ReportingFailures(false, [&] {
    const SignedDataLayout& message = m_state->SignedData();
    const SignerInfoLayout& signer = State::At(message.signers, index);
    SignerInfo identifier;
    // Only the identifier fields are filled in. A `get_signer` callback sees the rest of the
    // SignerInfo at its defaults.
    ReadSignerIdentifier(signer.sid, identifier);
    const CertStore store = StoreOf(message);
    const std::optional<Certificate> certificate =
        get_signer ? get_signer(identifier, store) : FindSignerCertificate(store, identifier);
    if (!certificate) throw CryptError(CRYPT_E_SIGNER_NOT_FOUND);
    const EVP_MD* digest = DigestOf(signer);
    // Without signed attributes the signature covers the content directly. Either path reads
    // `content` exactly once, which matters because a reader may not be able to start again.
    if (!signer.signed_attributes) {
      VerifySignatureOver(signer, *certificate, digest, content);
      return true;
    }
    // Needed besides the signature check below: that signature covers only the attributes, and the
    // message digest among them is what links it to the content.
    CheckMessageDigest(signer, content);
    // The signature is over the attributes' SET OF, tagged as a SET.
    Bytes signed_attributes = *signer.signed_attributes;
    // Only the tag octet differs between the two forms; length and contents stay the same. The
    // change is made in a copy, since the stored [0] form is the one written on re-encoding.
    signed_attributes.front() = internal::kTagSet;
    VerifySignatureOver(signer, *certificate, digest, OneBlock(signed_attributes));
    return true;
  });
}

bool SignedMessage::AddUnsignedAttribute(DWORD index, const CryptAttribute& attribute) {
  return ReportingFailures(false, [&] {
    SignerInfoLayout& layout = State::At(m_state->SignedData().signers, index);
    auto encoded = internal::EncodeAttribute(attribute);
    if (!encoded) throw CryptError(CRYPT_E_ASN1_BADTAG);
    // Unsigned attributes lie outside the signature, so adding one leaves it valid. The attribute
    // is encoded first, and a failure leaves the signer unchanged.
    layout.unsigned_attributes.push_back(std::move(*encoded));
    return true;
  });
}

bool SignedMessage::AddEncodedSigner(std::span<const std::uint8_t> signer_info) {
  return ReportingFailures(false, [&] {
    SignedDataLayout& layout = m_state->SignedData();
    auto signer = internal::ReadSignerInfo(signer_info);
    if (!signer) throw CryptError(CRYPT_E_ASN1_BADTAG);
    // The result is dropped; the call is there to throw on a malformed algorithm before the
    // message is changed.
    Algorithm(signer->digest_algorithm);
    // RFC 5652: a version 3 signer makes the SignedData version 3.
    static const Bytes kVersion3 = {internal::kTagInteger, 0x01, 0x03};
    // The version is only ever raised: a message of version 1 becomes 3, while one of version 4 or
    // 5 keeps its number. Both versions are read before the first change, so a bad one leaves the
    // message as it was.
    if (SmallInteger(signer->version) == 3 && SmallInteger(layout.version) < 3) {
      layout.version = kVersion3;
    }
    // Entries are compared as encodings, so the same algorithm with and without NULL parameters
    // counts as two and both are listed.
    if (std::find(layout.digest_algorithms.begin(), layout.digest_algorithms.end(),
                  signer->digest_algorithm) == layout.digest_algorithms.end()) {
      layout.digest_algorithms.push_back(signer->digest_algorithm);
    }
    // The signer is moved last because the steps above still read its digest algorithm.
    layout.signers.push_back(std::move(*signer));
    return true;
  });
}

bool SignedMessage::AddEncodedCertificate(std::span<const std::uint8_t> certificate) {
  return ReportingFailures(false, [&] {
    SignedDataLayout& layout = m_state->SignedData();
    // The element is not decoded as a certificate, so another kind of element is accepted as well.
    // It is then counted, skipped by CertificateStore and refused by Certificates. Repeats are
    // kept.
    if (!internal::IsOneElement(certificate)) throw CryptError(CRYPT_E_ASN1_BADTAG);
    layout.certificates.emplace_back(certificate.begin(), certificate.end());
    return true;
  });
}

bool SignedMessage::AddEncodedCrl(std::span<const std::uint8_t> crl) {
  return ReportingFailures(false, [&] {
    SignedDataLayout& layout = m_state->SignedData();
    if (!internal::IsOneElement(crl)) throw CryptError(CRYPT_E_ASN1_BADTAG);
    // Appended at the end, so the indexes of the CRLs already there do not change. The message's
    // version is not touched.
    layout.crls.emplace_back(crl.begin(), crl.end());
    return true;
  });
}

std::optional<Bytes> SignedMessage::Encoded() const {
  // Needs only a decoded message, so types other than signed data can be written out too. Changes
  // made through the controls are included.
  return ReportingFailures(std::optional<Bytes>(),
                           [&]() -> std::optional<Bytes> { return m_state->Decoded().Encode(); });
}

}  // namespace platform::crypt
