// The inside of a CRL context, for the cryptography services' own use: the
// decoded CRL (shared by every context of the same encoding) and the
// context's own properties.
#pragma once

#include "platform/crypt/crl.h"
#include "platform/crypt/internal/property_set.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

struct DecodedCrl {
  Bytes der;
  X509CrlPtr crl;
  std::span<const std::uint8_t> issuer;  // a view into `der`
  FileTime this_update = 0;
  // The scope: which certificates and which issuer key the CRL speaks for.
  Bytes issuing_distribution_point;  // the extension's value; empty when absent
  Bytes authority_key_identifier;
  bool is_delta = false;
};

struct CrlData {
  std::shared_ptr<const DecodedCrl> decoded;
  PropertySet properties;
};

// The decoded CRL, owned by its context.
inline X509_CRL* NativeCrl(const Crl& crl) {
  return DataOf(crl).decoded->crl.get();
}

}  // namespace platform::crypt::internal
