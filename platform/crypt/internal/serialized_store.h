// The serialized-store format (what CertSaveStore writes with
// CERT_STORE_SAVE_AS_STORE): the file header 00 00 00 00 "CERT", then
// elements of a 32-bit identifier, a 32-bit encoding type (1) and a 32-bit
// length, all little-endian, followed by the data. A context's properties
// come first, each as an element with its property identifier; then the
// context itself: a certificate (32) or a CRL (33). An element of
// identifier 0 ends the store.
#pragma once

#include <span>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/crl.h"

namespace platform::crypt::internal {

struct StoreContents {
  std::vector<Certificate> certificates;
  std::vector<Crl> crls;
};

// How the certificates and CRLs of a serialized store are decoded: wholly at
// once, or (for the platform's own store files, which hold only contexts
// that decoded when they were added) only as far as their fields, the rest
// when first used.
enum class ContextDecoding { kWhole, kOnUse };

// The store's contents in file order. An empty input is an empty store.
// Throws CryptError (CRYPT_E_FILE_ERROR) for anything else that is not a
// whole serialized store.
StoreContents ParseSerializedStore(std::span<const std::uint8_t> octets,
                                   ContextDecoding decoding = ContextDecoding::kWhole);

// The serialized store: the certificates, then the CRLs, each after its
// stored properties, then the end element.
Bytes SerializeStore(const StoreContents& contents);

}  // namespace platform::crypt::internal
