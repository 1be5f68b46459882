// URL retrieval over the Internet client: one request per URL.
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

bool IsRetrievable(std::string_view url, const UrlRetrievalPolicy& policy) {
  return base::AsciiStartsWithIgnoringCase(url, "http://") ||
         (!policy.plain_http && base::AsciiStartsWithIgnoringCase(url, "https://"));
}

unsigned long RetrievalTimeoutMs(const UrlRetrievalPolicy& policy) {
  if (policy.timeout_ms != 0) return policy.timeout_ms;
  return std::min(kDefaultUrlRetrievalTimeoutMs, inet::DefaultTimeouts().total_ms);
}

std::optional<Bytes> RetrieveUrl(const std::string& url, const UrlRetrievalPolicy& policy,
                                 unsigned long timeout_ms) {
  if (!IsRetrievable(url, policy)) return std::nullopt;
  auto session = inet::InternetSession::Open();
  if (!session) return std::nullopt;
  const DWORD timeout = static_cast<DWORD>(std::max(timeout_ms, 1ul));
  session->SetTimeouts({std::min<DWORD>(timeout, kConnectTimeoutMs), timeout, timeout});
  DWORD flags = inet::INTERNET_FLAG_RELOAD | inet::INTERNET_FLAG_NO_CACHE_WRITE;
  if (policy.plain_http) flags |= inet::INTERNET_FLAG_NO_AUTO_REDIRECT;
  auto request = inet::HttpRequest::OpenUrl(*session, url, flags);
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
