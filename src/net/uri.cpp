// ParseURI: every search finds the first occurrence.
#include "net/uri.h"

#include <charconv>
#include <string_view>

#include "platform/base/ascii.h"

namespace varnock {
namespace {

// A decimal integer with an optional sign, within 32 bits.
bool ParseInteger(std::string_view text, std::int32_t& value) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end || *begin == '+') return false;
  const auto [stop, error] = std::from_chars(begin, end, value);
  return error == std::errc() && stop == end;
}

}  // namespace

bool IsHttps(const std::string& AProtocol) {
  return platform::base::AsciiEqualIgnoringCase(AProtocol, "https");
}

void ParseURI(const std::string& AURL, TURI& AURI) {
  AURI = TURI{};
  AURI.Path = AURL;
  const std::size_t separator = AURL.find("://");
  if (separator == std::string::npos) return;
  AURI.Protocol = AURL.substr(0, separator);
  std::string_view rest = std::string_view(AURL).substr(separator + 3);
  const std::size_t slash = rest.find('/');
  AURI.Path = slash != std::string_view::npos ? std::string(rest.substr(slash)) : "/";
  rest = rest.substr(0, slash);
  const std::size_t at = rest.find('@');
  if (at != std::string_view::npos) {
    const std::string_view user_info = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const std::size_t colon = user_info.find(':');
    AURI.User = std::string(user_info.substr(0, colon));
    if (colon != std::string_view::npos) AURI.Password = std::string(user_info.substr(colon + 1));
  }
  const std::int32_t default_port = IsHttps(AURI.Protocol) ? 443 : 80;
  const std::size_t colon = rest.find(':');
  AURI.Host = std::string(rest.substr(0, colon));
  AURI.Port = default_port;
  if (colon != std::string_view::npos && !ParseInteger(rest.substr(colon + 1), AURI.Port)) {
    AURI.Port = default_port;
  }
}

}  // namespace varnock
