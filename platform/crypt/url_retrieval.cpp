// URL retrieval over libcurl: one easy handle per request, owned for the
// call; no redirect leaves http and https.
#include "platform/crypt/internal/url_retrieval.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/base/ascii.h"

namespace platform::crypt::internal {
namespace {

constexpr unsigned long kConnectTimeoutMs = 5000;
constexpr std::size_t kMaximumBody = 64u << 20;
constexpr long kMaximumRedirects = 5;

struct CurlReleaser {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlReleaser>;

struct Body {
  Bytes octets;
  bool too_long = false;
};

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t length = size * count;
  if (body->octets.size() + length > kMaximumBody) {
    body->too_long = true;
    return 0;  // ends the transfer
  }
  body->octets.insert(body->octets.end(), data, data + length);
  return length;
}

}  // namespace

bool IsHttpUrl(std::string_view url) {
  return base::AsciiStartsWithIgnoringCase(url, "http://") ||
         base::AsciiStartsWithIgnoringCase(url, "https://");
}

std::optional<Bytes> RetrieveUrl(const std::string& url, unsigned long timeout_ms) {
  if (!IsHttpUrl(url)) return std::nullopt;
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const CurlPtr curl(curl_easy_init());
  if (!curl) return std::nullopt;
  Body body;
  CURL* handle = curl.get();
  const bool set =
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaximumRedirects) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(std::min(timeout_ms, kConnectTimeoutMs))) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaximumBody)) ==
          CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBody) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body) == CURLE_OK;
  if (!set || curl_easy_perform(handle) != CURLE_OK || body.too_long) return std::nullopt;
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
    return std::nullopt;
  }
  return std::move(body.octets);
}

}  // namespace platform::crypt::internal
