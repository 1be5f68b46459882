// The OCSP cache of the current user's profile: the last good response
// verified for each certificate, kept as ocsp-cache/<SHA-1 of its
// certificate ID>.ocsp (DER), so that later checks need not ask again while
// it is current. The certificate ID names the issuer (name and key hashes)
// and the serial.
#pragma once

#include <openssl/ocsp.h>

#include <memory>
#include <span>

namespace platform::crypt::internal {

// The basic response cached for the certificate ID (DER), parsed once per
// version of its file; none when there is none or it cannot be read or
// parsed. It is to be judged again before it counts.
std::shared_ptr<OCSP_BASICRESP> CachedOcspResponse(std::span<const std::uint8_t> certificate_id);

// Keeps the response (DER OCSPResponse), replacing the one cached before. A
// cache that cannot be written is left as it is.
void CacheOcspResponse(std::span<const std::uint8_t> certificate_id,
                       std::span<const std::uint8_t> response);

}  // namespace platform::crypt::internal
