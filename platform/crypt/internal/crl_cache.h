// The CRL cache of the current user's profile: the last CRL fetched from
// each distribution point, kept as crl-cache/<SHA-1 of the URL>.crl (DER),
// so later checks need not fetch it again while it is current.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypt/certificate.h"
#include "platform/crypt/crl.h"

namespace platform::crypt::internal {

// The name of a cache file for `key`: its SHA-1 in hex with the extension,
// so that no outside text ever becomes a path.
std::string CacheFileName(std::span<const std::uint8_t> key, std::string_view extension);

// The CRL cached for the URL, parsed once per version of its file; none
// when there is none or it cannot be read or parsed.
std::optional<Crl> CachedCrl(const std::string& url);

// Keeps the CRL fetched from the URL, replacing the one cached before. A
// cache that cannot be written is left as it is: the check goes on without it.
void CacheCrl(const std::string& url, std::span<const std::uint8_t> crl);

}  // namespace platform::crypt::internal
