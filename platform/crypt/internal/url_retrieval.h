// Retrieval of an object by HTTP or HTTPS URL (CryptRetrieveObjectByUrl),
// for the revocation checker's distribution points.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace platform::crypt::internal {

// True when the URL's scheme is http or https, in any case.
bool IsHttpUrl(std::string_view url);

// The body of a 200 answer to a GET of `url`, within `timeout_ms` in all (at
// most 5 seconds of it to connect). Only http and https, also for redirects;
// server certificates are verified. None when the URL has another scheme,
// the server cannot be reached or does not answer in time, the answer is
// not 200, or the body exceeds 64 MiB.
std::optional<Bytes> RetrieveUrl(const std::string& url, unsigned long timeout_ms);

}  // namespace platform::crypt::internal
