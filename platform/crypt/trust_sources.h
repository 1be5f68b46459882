// Where chains and revocation checks find certificates and CRLs: the trust
// anchors and the authority stores of a chain engine
// (CERT_CHAIN_ENGINE_CONFIG's stores), searched in one order everywhere:
//
//   1. `roots`, each store in its own order;
//   2. `authorities`;
//   3. the stores the call adds (a request's or a revocation check's).
//
// A chain is trusted only when it ends at a certificate of `roots`; CRLs
// are taken from every store.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/certificate.h"

namespace platform::crypt {

struct TrustSources {
  std::vector<CertStore> roots;
  std::vector<CertStore> authorities;

  // The system stores: the current user's "ROOT" (which shows the local
  // machine's), then "CA" of the current user and of the local machine. A
  // store that cannot be opened is left out.
  static TrustSources System();
};

// The stores of `sources`, then `more`, in the search order.
std::vector<CertStore> SearchOrder(const TrustSources& sources,
                                   std::span<const CertStore> more = {});

// The first certificate in the search order whose subject is `subject`'s
// issuer and whose key verifies `subject`'s signature. None, with
// CRYPT_E_NOT_FOUND in the last error, when there is none.
std::optional<Certificate> FindIssuer(const TrustSources& sources, const Certificate& subject,
                                      std::span<const CertStore> more = {});

}  // namespace platform::crypt
