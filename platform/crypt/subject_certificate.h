// The certificate a message names by issuer and serial number
// (CertGetSubjectCertificateFromStore).
#pragma once

#include <optional>
#include <span>

#include "platform/crypt/cert_store.h"

namespace platform::crypt {

// The first certificate of the store, in store order, with the encoded
// issuer name and the serial number (octets least significant first, as
// Certificate::SerialNumber gives them). None, with CRYPT_E_NOT_FOUND in the
// last error, when there is none.
std::optional<Certificate> GetSubjectCertificateFromStore(const CertStore& store,
                                                          std::span<const std::uint8_t> issuer,
                                                          std::span<const std::uint8_t> serial);

}  // namespace platform::crypt
