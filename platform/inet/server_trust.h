// The trusted roots that servers' certificates may chain to besides the
// system's trust store. The cryptography services, which sit above this
// client, hand it their trusted roots (the "ROOT" store) when the platform
// loads, as WinInet asks CryptoAPI.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::inet {

// The roots' DER encodings, read anew for every TLS handshake.
using TrustedRootsSource = std::vector<std::vector<std::uint8_t>> (*)();

// Registers the source; a later call replaces it.
void SetTrustedRootsSource(TrustedRootsSource source);

}  // namespace platform::inet
