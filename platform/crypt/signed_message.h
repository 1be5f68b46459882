// Signed messages (CMS SignedData, RFC 5652): the encoder of detached
// signatures (CryptMsgOpenToEncode with CMSG_DETACHED_FLAG, CryptMsgUpdate,
// CryptMsgGetParam) and the decoder (CryptMsgOpenToDecode, CryptMsgUpdate,
// CryptMsgGetParam, CryptMsgControl).
//
// Both keep what callers rely on: the certificates stay in the order they
// were given or read (signer, its issuer, ..., root) through signing,
// adding attributes and merging; the digest algorithm identifier carries no
// parameters and the signature algorithm is the certificate's public key
// algorithm copied whole; a signer gets exactly the signed attributes its
// caller gives, plus content type and message digest as CMS requires.
//
//   SignerEncodeInfo signer{certificate, &key, "1.2.643.7.1.1.2.2",
//                           {{szOID_RSA_signingTime, {signing_time}}, ...}, {}};
//   auto encoder = SignedMessageEncoder::OpenDetached(signer, {certificate, issuer, root});
//   encoder->Update(chunk, /*final=*/false); ... encoder->Update(last, true);
//   std::optional<Bytes> signature = encoder->Encoded();
//
// Failures return none or false and leave the Windows code in the thread's
// last error.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/certificate.h"
#include "platform/crypt/key_provider.h"

namespace platform::crypt {

// Message types (CMSG_TYPE_PARAM).
inline constexpr DWORD CMSG_DATA = 1;
inline constexpr DWORD CMSG_SIGNED = 2;
inline constexpr DWORD CMSG_ENVELOPED = 3;
inline constexpr DWORD CMSG_SIGNED_AND_ENVELOPED = 4;
inline constexpr DWORD CMSG_HASHED = 5;
inline constexpr DWORD CMSG_ENCRYPTED = 6;

// Content types and the attributes CMS defines.
inline constexpr std::string_view szOID_RSA_data = "1.2.840.113549.1.7.1";
inline constexpr std::string_view szOID_RSA_signedData = "1.2.840.113549.1.7.2";
inline constexpr std::string_view szOID_RSA_contentType = "1.2.840.113549.1.9.3";
inline constexpr std::string_view szOID_RSA_messageDigest = "1.2.840.113549.1.9.4";
inline constexpr std::string_view szOID_RSA_signingTime = "1.2.840.113549.1.9.5";

// CRYPT_ATTRIBUTE: a type and its values, each value one DER element.
struct CryptAttribute {
  std::string oid;  // dotted
  std::vector<Bytes> values;

  friend bool operator==(const CryptAttribute&, const CryptAttribute&) = default;
};

// CRYPT_ALGORITHM_IDENTIFIER.
struct AlgorithmIdentifier {
  std::string oid;   // dotted
  Bytes parameters;  // the parameters' DER; empty when absent

  friend bool operator==(const AlgorithmIdentifier&, const AlgorithmIdentifier&) = default;
};

// CMSG_SIGNER_ENCODE_INFO for one signer.
struct SignerEncodeInfo {
  Certificate certificate;
  const KeyProvider* key = nullptr;  // the certificate's private key
  std::string hash_algorithm;        // dotted digest OID
  // Signed attributes besides content type and message digest, which the
  // encoder adds. None at all: the message has no signed attributes and the
  // signature is over the content's digest.
  std::vector<CryptAttribute> authenticated_attributes;
  std::vector<CryptAttribute> unauthenticated_attributes;
};

// CMSG_SIGNER_INFO of a decoded signer.
struct SignerInfo {
  DWORD version = 0;
  // The signer identifier: issuer and serial number (the serial's octets
  // least significant first, as Certificate::SerialNumber gives them), or,
  // for a signer named by its key, the subject key identifier.
  Bytes issuer;
  Bytes serial_number;
  Bytes key_identifier;
  AlgorithmIdentifier hash_algorithm;
  AlgorithmIdentifier hash_encryption_algorithm;
  Bytes encrypted_hash;
  std::vector<CryptAttribute> authenticated_attributes;
  std::vector<CryptAttribute> unauthenticated_attributes;
};

// The detached content of a verification, block by block: each call gives
// the next block (valid until the next call), an empty block at the end, and
// none when the content cannot be read; the reader leaves its code in the
// last error, and the verification fails with it.
using ContentReader = std::function<std::optional<std::span<const std::uint8_t>>()>;

// PFN_CRYPT_GET_SIGNER_CERTIFICATE: the certificate to verify the signer
// with, given the signer's identifier and the message's certificates as a
// store; none when there is none (the verification then fails with
// CRYPT_E_SIGNER_NOT_FOUND).
using GetSignerCertificate =
    std::function<std::optional<Certificate>(const SignerInfo& signer, const CertStore& store)>;

// The encoder of one detached signed message with one signer.
class SignedMessageEncoder {
 public:
  // CryptMsgOpenToEncode(CMSG_SIGNED, CMSG_DETACHED_FLAG, inner content
  // data): a message of the signer that will carry `certificates` in this
  // order, their encodings unchanged. None, with in the last error:
  // E_INVALIDARG without a key; CRYPT_E_UNKNOWN_ALGO for a digest this
  // platform does not know; NTE_BAD_PUBLIC_KEY when the key is not the
  // certificate's; NTE_BAD_ALGID when the key's algorithm cannot sign with
  // the digest; CRYPT_E_ASN1_BADTAG for an attribute whose OID or value is
  // not DER.
  static std::optional<SignedMessageEncoder> OpenDetached(const SignerEncodeInfo& signer,
                                                          std::vector<Certificate> certificates);

  SignedMessageEncoder(SignedMessageEncoder&&) noexcept;
  SignedMessageEncoder& operator=(SignedMessageEncoder&&) noexcept;
  ~SignedMessageEncoder();

  // CryptMsgUpdate: digests the next chunk of the content; with `final`,
  // signs and encodes the message. False with CRYPT_E_MSG_ERROR after the
  // final chunk, NTE_FAIL (or the key's failure) when digesting or signing
  // fails; the encoder is then spent.
  bool Update(std::span<const std::uint8_t> chunk, bool final);

  // CryptMsgGetParam(CMSG_CONTENT_PARAM): the size of the encoded message,
  // and the message itself. None with CRYPT_E_MSG_ERROR before the final
  // chunk.
  std::optional<std::size_t> EncodedSize() const;
  std::optional<Bytes> Encoded() const;

 private:
  struct State;
  explicit SignedMessageEncoder(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// A decoded message (CryptMsgOpenToDecode with CMSG_DETACHED_FLAG). Its
// parts keep their encodings and their order: re-encoding changes only what
// a control added.
class SignedMessage {
 public:
  // An empty decoder waiting for the message's octets.
  SignedMessage();
  SignedMessage(SignedMessage&&) noexcept;
  SignedMessage& operator=(SignedMessage&&) noexcept;
  ~SignedMessage();

  // CryptMsgUpdate: the next octets of the encoded message; with `final`,
  // the message is decoded. BER's indefinite lengths are read as the
  // definite lengths of DER, which is also how the message is encoded
  // again. False with CRYPT_E_ASN1_BADTAG when the octets are not one
  // message, CRYPT_E_MSG_ERROR after the final update.
  bool Update(std::span<const std::uint8_t> octets, bool final);

  // Until the final update every query below gives none with
  // CRYPT_E_STREAM_MSG_NOT_READY; a query about signers, certificates or
  // CRLs of another message type gives CRYPT_E_INVALID_MSG_TYPE; an index
  // beyond the last gives CRYPT_E_INVALID_INDEX.

  // CMSG_TYPE_PARAM: CMSG_SIGNED, ... (0 for a content type without a
  // number).
  std::optional<DWORD> Type() const;
  // CMSG_INNER_CONTENT_TYPE_PARAM: the encapsulated content type, dotted.
  std::optional<std::string> InnerContentType() const;
  // Whether the encapsulated content is absent (the content travels apart
  // from the message), as CMSG_DETACHED_FLAG encodes it.
  std::optional<bool> IsDetached() const;
  // CMSG_CONTENT_PARAM: the encapsulated content's octets; empty for a
  // detached message.
  std::optional<Bytes> Content() const;

  // CMSG_SIGNER_COUNT_PARAM, CMSG_SIGNER_INFO_PARAM, and
  // CMSG_SIGNER_AUTH_ATTR_PARAM (empty for a signer without signed
  // attributes).
  std::optional<DWORD> SignerCount() const;
  std::optional<SignerInfo> Signer(DWORD index) const;
  std::optional<std::vector<CryptAttribute>> SignedAttributes(DWORD index) const;
  // CMSG_CMS_SIGNER_INFO_PARAM in its encoded form: the SignerInfo's DER.
  std::optional<Bytes> EncodedSigner(DWORD index) const;

  // CMSG_CERT_COUNT_PARAM, CMSG_CERT_PARAM: the certificates in the order
  // they are stored in the message, as encoded there.
  std::optional<DWORD> CertificateCount() const;
  std::optional<Bytes> EncodedCertificate(DWORD index) const;
  // CryptGetMessageCertificates: a context of each certificate, in message
  // order. None with CRYPT_E_ASN1_BADTAG when one is not a certificate.
  std::optional<std::vector<Certificate>> Certificates() const;

  // CryptGetMessageCertificates as the platform gives it: a memory store of
  // the certificates in message order.
  std::optional<CertStore> CertificateStore() const;

  // CMSG_CRL_COUNT_PARAM, CMSG_CRL_PARAM.
  std::optional<DWORD> CrlCount() const;
  std::optional<Bytes> EncodedCrl(DWORD index) const;

  // Checks the signer's message-digest attribute against the digest of the
  // detached content. False with CRYPT_E_HASH_VALUE when they differ,
  // CRYPT_E_AUTH_ATTR_MISSING when the signer has no message digest,
  // CRYPT_E_UNKNOWN_ALGO for a digest this platform does not know.
  bool VerifyContentDigest(DWORD index, std::span<const std::uint8_t> content) const;

  // CryptVerifyDetachedMessageSignature for one signer: finds the signer's
  // certificate among the message's (by issuer and serial number, or by key
  // identifier), checks the message digest against the detached content,
  // then the signature over the signed attributes as encoded (over the
  // content when there are none) with the certificate's public key. False
  // with CRYPT_E_SIGNER_NOT_FOUND when the message does not carry the
  // certificate, CRYPT_E_HASH_VALUE when the digests differ,
  // NTE_BAD_SIGNATURE when the signature does not verify,
  // CRYPT_E_UNKNOWN_ALGO for a digest this platform does not know,
  // NTE_BAD_ALGID when the key cannot verify with the digest.
  bool VerifyDetachedSignature(DWORD index, std::span<const std::uint8_t> content) const;
  // The same with the content read in blocks, never held whole, and the
  // signer's certificate from `get_signer` (called once, before any content
  // is read; none: FindSignerCertificate in the message's certificates).
  bool VerifyDetachedSignature(DWORD index, const ContentReader& content,
                               const GetSignerCertificate& get_signer = {}) const;

  // CMSG_CTRL_ADD_SIGNER_UNAUTH_ATTR: appends the attribute to the signer's
  // unsigned attributes, after those it has. CRYPT_E_ASN1_BADTAG for an
  // attribute whose OID or value is not DER.
  bool AddUnsignedAttribute(DWORD index, const CryptAttribute& attribute);
  // CMSG_CTRL_ADD_CMS_SIGNER_INFO with an encoded SignerInfo: appended after
  // the signers, its digest algorithm added to the message's when missing.
  bool AddEncodedSigner(std::span<const std::uint8_t> signer_info);
  // CMSG_CTRL_ADD_CERT, CMSG_CTRL_ADD_CRL: appended after the others, as
  // given (CRYPT_E_ASN1_BADTAG when not one DER element).
  bool AddEncodedCertificate(std::span<const std::uint8_t> certificate);
  bool AddEncodedCrl(std::span<const std::uint8_t> crl);

  // CMSG_ENCODED_MESSAGE: the message as it now stands, in DER.
  std::optional<Bytes> Encoded() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace platform::crypt
