// Retrieval of an object by URL (CryptRetrieveObjectByUrl), for the
// revocation checker's distribution points and OCSP responders, as the
// chain engine's URL retrieval policy allows.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypt/certificate.h"
#include "platform/crypt/chain_engine.h"

namespace platform::crypt::internal {

// True when the policy fetches `url`: its scheme (in any case) is http, or
// https unless the policy asks for plain http.
bool IsRetrievable(std::string_view url, const UrlRetrievalPolicy& policy);

// The time the policy gives one point, in milliseconds.
unsigned long RetrievalTimeoutMs(const UrlRetrievalPolicy& policy);

// The body of a 200 answer to a GET of `url`, within `timeout_ms` in all (at
// most 5 seconds of it to connect). Redirects are followed as the policy
// says; server certificates are verified. None when the policy does not
// fetch the URL, the server cannot be reached or does not answer in time,
// the answer is not 200, or the body exceeds 64 MiB.
std::optional<Bytes> RetrieveUrl(const std::string& url, const UrlRetrievalPolicy& policy,
                                 unsigned long timeout_ms);

// The body of a 200 answer to a POST of `body` as `content_type` to `url`,
// bounded as RetrieveUrl's answer is.
std::optional<Bytes> PostToUrl(const std::string& url, const UrlRetrievalPolicy& policy,
                               unsigned long timeout_ms, std::string_view content_type,
                               std::span<const std::uint8_t> body);

}  // namespace platform::crypt::internal
