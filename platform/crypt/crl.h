// CRL contexts: a CRL's encoding, its issuer and times, and its properties.
// A `Crl` is a counted reference to one context, as `Certificate` is.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/store_context.h"

namespace platform::crypt {

class Crl;

namespace internal {
struct CrlData;
const CrlData& DataOf(const Crl& crl);
std::optional<Crl> CrlDecodedOnUse(std::span<const std::uint8_t> der);
}  // namespace internal

// Der, IssuerName, SetProperty, StoredProperties, HasSameEncoding and Copy
// come from StoreContext.
class Crl : public StoreContext<Crl, internal::CrlData> {
 public:
  // CertCreateCRLContext: none, with CRYPT_E_ASN1_BADTAG in the last error,
  // when the octets are not one CRL.
  static std::optional<Crl> FromDer(std::span<const std::uint8_t> der);

  FileTime ThisUpdate() const;

  // CertGetCRLContextProperty: a stored property; none, with
  // CRYPT_E_NOT_FOUND in the last error, when the context lacks it.
  std::optional<Bytes> Property(DWORD id) const;

  // True when both speak for the same certificates with the same key: the
  // same issuer, issuing distribution point, authority key identifier, and
  // both base CRLs or both delta CRLs.
  bool HasSameScope(const Crl& other) const;

 private:
  explicit Crl(std::shared_ptr<internal::CrlData> data) : StoreContext(std::move(data)) {}
  friend class StoreContext<Crl, internal::CrlData>;
  friend const internal::CrlData& internal::DataOf(const Crl& crl);
  friend std::optional<Crl> internal::CrlDecodedOnUse(std::span<const std::uint8_t> der);
};

extern template class StoreContext<Crl, internal::CrlData>;

}  // namespace platform::crypt
