// CRL contexts: a CRL's encoding, its issuer and times, and its properties.
// A `Crl` is a counted reference to one context, as `Certificate` is.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/crypt/certificate.h"

namespace platform::crypt {

class Crl;

namespace internal {
struct CrlData;
const CrlData& DataOf(const Crl& crl);
}  // namespace internal

class Crl {
 public:
  // CertCreateCRLContext: none, with CRYPT_E_ASN1_BADTAG in the last error,
  // when the octets are not one CRL.
  static std::optional<Crl> FromDer(std::span<const std::uint8_t> der);

  std::span<const std::uint8_t> Der() const;
  // The issuer's encoded name.
  std::span<const std::uint8_t> IssuerName() const;
  FileTime ThisUpdate() const;

  // The stored properties: CertGetCRLContextProperty / CertSetCRLContextProperty.
  std::optional<Bytes> Property(DWORD id) const;
  void SetProperty(DWORD id, std::span<const std::uint8_t> value);
  std::vector<std::pair<DWORD, Bytes>> StoredProperties() const;

  bool HasSameEncoding(const Crl& other) const;
  // True when both speak for the same certificates with the same key: the
  // same issuer, issuing distribution point, authority key identifier, and
  // both base CRLs or both delta CRLs.
  bool HasSameScope(const Crl& other) const;
  // A new context for the same CRL with a copy of the stored properties.
  Crl Copy() const;

 private:
  explicit Crl(std::shared_ptr<internal::CrlData> data) : m_data(std::move(data)) {}
  friend const internal::CrlData& internal::DataOf(const Crl& crl);

  std::shared_ptr<internal::CrlData> m_data;
};

}  // namespace platform::crypt
