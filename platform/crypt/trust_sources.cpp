// The trust sources and the one issuer search order.
#include "platform/crypt/trust_sources.h"

#include "platform/crypt/issuers.h"
#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"

namespace platform::crypt {

TrustSources TrustSources::System() {
  TrustSources sources;
  if (auto roots = CertStore::OpenSystem("ROOT", CERT_SYSTEM_STORE_CURRENT_USER)) {
    sources.roots.push_back(std::move(*roots));
  }
  for (const DWORD location : {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE}) {
    if (auto store = CertStore::OpenSystem("CA", location)) {
      sources.authorities.push_back(std::move(*store));
    }
  }
  return sources;
}

std::vector<CertStore> SearchOrder(const TrustSources& sources, std::span<const CertStore> more) {
  std::vector<CertStore> stores = sources.roots;
  stores.insert(stores.end(), sources.authorities.begin(), sources.authorities.end());
  stores.insert(stores.end(), more.begin(), more.end());
  return stores;
}

std::optional<Certificate> FindIssuer(const TrustSources& sources, const Certificate& subject,
                                      std::span<const CertStore> more) {
  for (const CertStore& store : SearchOrder(sources, more)) {
    if (auto issuer = FindIssuerInStore(store, subject, true)) return issuer;
  }
  SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  return std::nullopt;
}

}  // namespace platform::crypt
