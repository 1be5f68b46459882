// ParseURI over any text: the pieces it gives must be what its contract
// says, since the HTTP stream connects and sends by them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/uri.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsHttps(const std::string& protocol) {
  return protocol.size() == 5 && (protocol[0] | 0x20) == 'h' && (protocol[1] | 0x20) == 't' &&
         (protocol[2] | 0x20) == 't' && (protocol[3] | 0x20) == 'p' && (protocol[4] | 0x20) == 's';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  varnock::TURI uri;
  uri.Host = "stale";
  varnock::ParseURI(url, uri);
  const std::size_t separator = url.find("://");
  if (separator == std::string::npos) {
    Require(uri.Protocol.empty() && uri.Host.empty() && uri.User.empty() && uri.Password.empty() &&
            uri.Port == 80 && uri.Path == url);
    return 0;
  }
  Require(uri.Protocol == url.substr(0, separator));
  // The authority ends at the first "/" after the separator; the path is
  // the rest of the text from there, or "/".
  const std::size_t slash = url.find('/', separator + 3);
  const std::string authority = url.substr(separator + 3, slash - (separator + 3));
  Require(slash == std::string::npos ? uri.Path == "/" : uri.Path == url.substr(slash));
  Require(uri.Host.find_first_of(":/") == std::string::npos);
  Require(authority.find(uri.Host) != std::string::npos);
  Require(uri.User.find(':') == std::string::npos && uri.User.find('@') == std::string::npos);
  Require(uri.Password.find('@') == std::string::npos);
  if (authority.find('@') == std::string::npos) Require(uri.User.empty() && uri.Password.empty());
  // A port either comes from the text or is the scheme's default.
  if (uri.Port != (IsHttps(uri.Protocol) ? 443 : 80)) {
    Require(authority.find(':') != std::string::npos);
    Require(authority.find(std::to_string(std::abs(std::int64_t{uri.Port}))) != std::string::npos);
  }
  return 0;
}
