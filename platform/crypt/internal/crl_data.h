// The inside of a CRL context, for the cryptography services' own use: the
// decoded CRL (shared by every context of the same encoding) and the
// context's own properties.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/crypt/crl.h"
#include "platform/crypt/internal/property_set.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

// A CRL read back from a store file has its fields read from the encoding
// and is decoded by OpenSSL (all its entries) only when first asked for.
struct DecodedCrl {
  Bytes der;
  mutable std::once_flag crl_once;
  mutable X509CrlPtr crl;
  std::span<const std::uint8_t> issuer;  // a view into `der`
  FileTime this_update = 0;
  // The scope: which certificates and which issuer key the CRL speaks for.
  Bytes issuing_distribution_point;  // the extension's value; empty when absent
  Bytes authority_key_identifier;
  bool is_delta = false;
  // The public keys (their bits) the signature was checked with, and
  // whether it verified with each.
  mutable std::mutex signature_mutex;
  mutable std::vector<std::pair<Bytes, bool>> signature_checks;
};

struct CrlData {
  std::shared_ptr<const DecodedCrl> decoded;
  PropertySet properties;
};

// A context for a CRL read back from a store file the platform wrote, whose
// encoding decoded when it was added: its fields are read from the
// encoding, and OpenSSL decodes it only when NativeCrl first asks. None
// when the fields cannot be read there (the caller decodes it wholly then).
std::optional<Crl> CrlDecodedOnUse(std::span<const std::uint8_t> der);

// OpenSSL's decoding of the CRL, owned by its context. Throws CryptError
// (CRYPT_E_ASN1_BADTAG) for a CRL of a store file that OpenSSL cannot
// decode (a file changed by hand).
X509_CRL* NativeCrl(const Crl& crl);

// True when the CRL's signature verifies with `issuer`'s public key. The
// answer for each key is kept with the decoded CRL, so a long CRL is hashed
// once per key rather than at every check. Throws nothing.
bool IsSignedBy(const Crl& crl, X509* issuer);

}  // namespace platform::crypt::internal
