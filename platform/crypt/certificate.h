// Certificate contexts: a certificate's encoding, its decoded fields and its
// properties. A `Certificate` is a counted reference to one context; copies
// share the context (CertDuplicateCertificateContext), and the context goes
// when the last reference does (CertFreeCertificateContext). Properties set
// through one reference are seen through every other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/crypt/store_context.h"

namespace platform::crypt {

// A point in time as the platform gives it: 100-nanosecond ticks since
// 1601-01-01 00:00 UTC.
using FileTime = std::uint64_t;

// The FileTime of a POSIX time (seconds since 1970-01-01 UTC).
constexpr FileTime FileTimeFromUnix(std::int64_t seconds) {
  return static_cast<FileTime>((seconds + 11644473600LL) * 10000000LL);
}

// The current time as a FileTime.
FileTime CurrentFileTime();

// Encoding types callers pass with certificates, names and messages.
inline constexpr DWORD X509_ASN_ENCODING = 0x00000001;
inline constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;

// Property identifiers.
inline constexpr DWORD CERT_KEY_PROV_INFO_PROP_ID = 2;
inline constexpr DWORD CERT_SHA1_HASH_PROP_ID = 3;
inline constexpr DWORD CERT_MD5_HASH_PROP_ID = 4;
inline constexpr DWORD CERT_ENHKEY_USAGE_PROP_ID = 9;
inline constexpr DWORD CERT_FRIENDLY_NAME_PROP_ID = 11;
inline constexpr DWORD CERT_KEY_IDENTIFIER_PROP_ID = 20;
inline constexpr DWORD CERT_ISSUER_SERIAL_NUMBER_MD5_HASH_PROP_ID = 28;

class Certificate;

namespace internal {
struct CertificateData;
const CertificateData& DataOf(const Certificate& certificate);
Certificate CertificateDecodedOnUse(std::span<const std::uint8_t> der);
}  // namespace internal

// Der, IssuerName, SetProperty, StoredProperties, HasSameEncoding and Copy
// come from StoreContext.
class Certificate : public StoreContext<Certificate, internal::CertificateData> {
 public:
  // CertCreateCertificateContext: a new context for a DER certificate. None,
  // with CRYPT_E_ASN1_BADTAG in the last error, when the octets are not one
  // certificate.
  static std::optional<Certificate> FromDer(std::span<const std::uint8_t> der);

  // The serial number's content octets, least significant first, a leading
  // zero octet of the encoding included (as the platform stores it).
  const Bytes& SerialNumber() const;
  // The subject's encoded name (DER of the Name).
  std::span<const std::uint8_t> SubjectName() const;
  // The encoded SubjectPublicKeyInfo.
  std::span<const std::uint8_t> PublicKeyInfo() const;
  // The public key algorithm of the SubjectPublicKeyInfo as a dotted OID,
  // and its parameters' encoding (empty when absent).
  const std::string& PublicKeyAlgorithm() const;
  std::span<const std::uint8_t> PublicKeyParameters() const;
  FileTime NotBefore() const;
  FileTime NotAfter() const;

  // CertGetCertificateContextProperty. Besides the stored properties, the
  // SHA-1 and MD5 hashes of the encoding, the key identifier (the subject key
  // identifier extension, else the SHA-1 of the SubjectPublicKeyInfo) and the
  // issuer-and-serial MD5 (MD5 over the issuer's encoded name followed by
  // `SerialNumber()`) are computed when not stored. None, with
  // CRYPT_E_NOT_FOUND in the last error, for a property the context lacks.
  std::optional<Bytes> Property(DWORD id) const;
  // CertSetCertificateContextProperty with no data: deletes the property.
  void DeleteProperty(DWORD id);

  // True when both refer to the same context.
  bool IsSameContext(const Certificate& other) const { return m_data == other.m_data; }

 private:
  explicit Certificate(std::shared_ptr<internal::CertificateData> data)
      : StoreContext(std::move(data)) {}
  friend class StoreContext<Certificate, internal::CertificateData>;
  friend const internal::CertificateData& internal::DataOf(const Certificate& certificate);
  friend Certificate internal::CertificateDecodedOnUse(std::span<const std::uint8_t> der);
};

extern template class StoreContext<Certificate, internal::CertificateData>;

// The certificate's validity at `time` (CertVerifyTimeValidity): -1 before
// its start, 1 after its end, 0 inside; with no time, the current time.
LONG VerifyTimeValidity(const Certificate& certificate,
                        std::optional<FileTime> time = std::nullopt);

}  // namespace platform::crypt
