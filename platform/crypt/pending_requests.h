// Requests waiting for their certificates. A request made for the key of a
// new container is remembered in the profile as requests/<container> (the
// DER request, mode 0600, in a folder of mode 0700) until the certificate
// issued for it is installed; installing pairs the certificate with the
// container by public key.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/location.h"

namespace platform::crypt {

// Remembers the DER request made for the container's key. False, with in
// the last error: NTE_EXISTS when one is remembered for it already,
// NTE_BAD_KEYSET_PARAM for a bad container name, or the code of the failed
// write (nothing is then left behind).
bool AddPendingRequest(Location location, std::string_view container,
                       std::span<const std::uint8_t> request);

// The containers that have a pending request, sorted. None, with the code
// of the failure in the last error, when the folder cannot be read.
std::optional<std::vector<std::string>> PendingRequestContainers(Location location);

// Forgets the container's request. False with CRYPT_E_NOT_FOUND when none
// is remembered.
bool RemovePendingRequest(Location location, std::string_view container);

// Installs a certificate issued for a pending request: a copy goes into the
// location's "MY", bound by its key-provider property to the container
// whose pending request holds the certificate's public key, and the request
// is forgotten. Trust in the issuer is not asked for. Returns the store's
// context. None, with in the last error: CRYPT_E_EXISTS when "MY" holds the
// certificate already, CRYPT_E_NOT_FOUND when no pending request holds its
// public key, NTE_BAD_KEYSET or NTE_BAD_PUBLIC_KEY when the container is
// gone or holds another key, or the code of a failure to read or write.
std::optional<Certificate> InstallForPendingRequest(Location location,
                                                    const Certificate& certificate);

}  // namespace platform::crypt
