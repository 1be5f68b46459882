// The registered source of trusted roots.
#include "platform/inet/server_trust.h"

#include <atomic>

#include "platform/inet/internal/curl_setup.h"

namespace platform::inet {
namespace {

std::atomic<TrustedRootsSource> g_source{nullptr};

}  // namespace

void SetTrustedRootsSource(TrustedRootsSource source) {
  g_source.store(source);
}

namespace internal {

std::vector<std::vector<std::uint8_t>> TrustedRoots() {
  const TrustedRootsSource source = g_source.load();
  return source != nullptr ? source() : std::vector<std::vector<std::uint8_t>>{};
}

}  // namespace internal
}  // namespace platform::inet
