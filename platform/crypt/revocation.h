// Revocation checking by CRL (CertVerifyRevocation and the chain engine's
// revocation step). For a certificate and its issuer, the CRLs of that
// issuer are looked for, and their signatures checked with the issuer's key,
// in this order: the "CA" stores of the current user and the local machine,
// the stores the call adds, the CRL cache of the current user's profile,
// and finally the certificate's HTTP or HTTPS CRL distribution points,
// fetched with a bounded time-out (a fetched CRL goes into the cache). The
// first CRL current at the checking time decides.
//
// Outcomes: S_OK (not listed); CRYPT_E_REVOKED (listed);
// CRYPT_E_NO_REVOCATION_CHECK (no CRL and no distribution point, or no
// issuer); CRYPT_E_REVOCATION_OFFLINE (a distribution point that gives no
// current CRL: unreachable, refusing, or answering something else; or only
// a CRL that is out of date).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/certificate.h"

namespace platform::crypt {

inline constexpr DWORD CERT_CONTEXT_REVOCATION_TYPE = 1;

// The time a distribution point may take when none is set: 15 seconds in
// all, of which at most 5 to connect.
inline constexpr DWORD kDefaultUrlRetrievalTimeoutMs = 15000;

// What a revocation check consults besides the "CA" stores.
struct RevocationSources {
  std::vector<CertStore> stores;       // searched for CRLs (and issuers) after "CA"
  std::optional<FileTime> time;        // the checking time; none: now
  DWORD url_retrieval_timeout_ms = 0;  // 0: kDefaultUrlRetrievalTimeoutMs
};

// The revocation status of `subject` as issued by `issuer`: one of the four
// outcomes above. Never throws.
HRESULT CheckRevocation(const Certificate& subject, const Certificate& issuer,
                        const RevocationSources& sources);

// CERT_REVOCATION_STATUS: the index of the certificate that failed and why.
struct RevocationStatus {
  DWORD index = 0;
  HRESULT error = S_OK;
};

// CertVerifyRevocation(CERT_CONTEXT_REVOCATION_TYPE): checks the
// certificates in order. The issuer of the first is `first_issuer` when
// given; every other issuer is the first certificate, in the sources'
// stores, the "CA" stores and "ROOT", whose name matches and whose key
// verifies the certificate's signature. True when none is revoked and every
// status is known; else false with the first failure in `status` and its
// code in the last error (CRYPT_E_NO_REVOCATION_CHECK when no issuer is
// found).
bool VerifyRevocation(std::span<const Certificate> certificates, const RevocationSources& sources,
                      const std::optional<Certificate>& first_issuer, RevocationStatus& status);

}  // namespace platform::crypt
