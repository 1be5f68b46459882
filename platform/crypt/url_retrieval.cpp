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

// The body of a 200 answer to the request of `verb` with `headers` and `body`.
std::optional<Bytes> Exchange(const std::string& url, const UrlRetrievalPolicy& policy,
                              unsigned long timeout_ms, std::string_view verb,
                              std::string_view headers, std::span<const std::uint8_t> body) {
  if (!IsRetrievable(url, policy)) return std::nullopt;
  auto session = inet::InternetSession::Open();
  if (!session) return std::nullopt;
  const DWORD timeout = static_cast<DWORD>(std::max(timeout_ms, 1ul));
  session->SetTimeouts({std::min<DWORD>(timeout, kConnectTimeoutMs), timeout, timeout});
  DWORD flags = inet::INTERNET_FLAG_RELOAD | inet::INTERNET_FLAG_NO_CACHE_WRITE;
  if (policy.plain_http) flags |= inet::INTERNET_FLAG_NO_AUTO_REDIRECT;
  auto request = inet::HttpRequest::OpenUrl(*session, url, verb, flags);
  if (!request || !request->Send(headers, body) || request->StatusCode().value_or(0) != 200) {
    return std::nullopt;
  }
  Bytes answer;
  for (;;) {
    const std::size_t held = answer.size();
    answer.resize(held + kReadChunk);
    const auto count = request->Read(std::span(answer).subspan(held));
    if (!count) return std::nullopt;
    answer.resize(held + *count);
    if (*count == 0) return answer;
    if (answer.size() > kMaximumBody) return std::nullopt;
  }
}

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
  return Exchange(url, policy, timeout_ms, "GET", "", {});
}

std::optional<Bytes> PostToUrl(const std::string& url, const UrlRetrievalPolicy& policy,
                               unsigned long timeout_ms, std::string_view content_type,
                               std::span<const std::uint8_t> body) {
  return Exchange(url, policy, timeout_ms, "POST", "Content-Type: " + std::string(content_type),
                  body);
}

}  // namespace platform::crypt::internal
