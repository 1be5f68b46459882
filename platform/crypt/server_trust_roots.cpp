// Hands the Internet client the trusted roots of the current user's "ROOT"
// store (which shows the machine's too) when the platform loads, so that
// servers' certificates may chain to them as on Windows.
#include "platform/crypt/cert_store.h"
#include "platform/inet/server_trust.h"

namespace platform::crypt {
namespace {

std::vector<std::vector<std::uint8_t>> TrustedRootEncodings() {
  std::vector<std::vector<std::uint8_t>> roots;
  const auto store = CertStore::OpenSystem("ROOT", CERT_SYSTEM_STORE_CURRENT_USER);
  if (!store) return roots;
  for (const Certificate& root : store->Certificates()) {
    roots.emplace_back(root.Der().begin(), root.Der().end());
  }
  return roots;
}

const bool kRegistered = [] {
  inet::SetTrustedRootsSource(TrustedRootEncodings);
  return true;
}();

}  // namespace
}  // namespace platform::crypt
