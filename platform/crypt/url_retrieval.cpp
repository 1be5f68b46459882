// URL retrieval over the Internet client: one request per URL, redirects
// only to http and https.
#include "platform/crypt/internal/url_retrieval.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/inet/internet.h"

namespace platform::crypt::internal {
namespace {

constexpr unsigned long kConnectTimeoutMs = 5000;
constexpr std::size_t kMaximumBody = 64u << 20;
constexpr std::size_t kReadChunk = 64u << 10;

}  // namespace

bool IsHttpUrl(std::string_view url) {
  return base::AsciiStartsWithIgnoringCase(url, "http://") ||
         base::AsciiStartsWithIgnoringCase(url, "https://");
}

std::optional<Bytes> RetrieveUrl(const std::string& url, unsigned long timeout_ms) {
  if (!IsHttpUrl(url)) return std::nullopt;
  auto session = inet::InternetSession::Open();
  if (!session) return std::nullopt;
  const DWORD timeout = static_cast<DWORD>(std::max(timeout_ms, 1ul));
  session->SetTimeouts(
      {static_cast<DWORD>(std::min(timeout_ms, kConnectTimeoutMs)), timeout, timeout});
  auto request = inet::HttpRequest::OpenUrl(
      *session, url, inet::INTERNET_FLAG_RELOAD | inet::INTERNET_FLAG_NO_CACHE_WRITE);
  if (!request || request->StatusCode().value_or(0) != 200) return std::nullopt;
  Bytes body;
  for (;;) {
    const std::size_t held = body.size();
    body.resize(held + kReadChunk);
    const auto count = request->Read(std::span(body).subspan(held));
    if (!count) return std::nullopt;
    body.resize(held + *count);
    if (*count == 0) return body;
    if (body.size() > kMaximumBody) return std::nullopt;
  }
}

}  // namespace platform::crypt::internal
