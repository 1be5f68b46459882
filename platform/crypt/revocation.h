// Revocation checking (CertVerifyRevocation): each certificate's
// revocation as the chain engine judges it (chain_engine.h), with the
// certificates and CRLs of the trust sources and of the stores the call
// adds, the certificates' OCSP responders and their distribution points.
//
// Outcomes: S_OK (not listed, or good by its responder); CRYPT_E_REVOKED
// (listed, or revoked by its responder); CRYPT_E_NO_REVOCATION_CHECK (no
// CRL that counts and neither a distribution point nor a responder, or no
// issuer); CRYPT_E_REVOCATION_OFFLINE (a distribution point that gives no
// current CRL, or a responder no answer that counts: unreachable, refusing,
// not answering in time, or answering something else; or only a CRL that
// is out of date).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/certificate.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/trust_sources.h"

namespace platform::crypt {

inline constexpr DWORD CERT_CONTEXT_REVOCATION_TYPE = 1;

// What a revocation check consults besides the trust sources.
struct RevocationSources {
  std::vector<CertStore> stores;  // more issuers and CRLs, searched after the trust sources
  std::optional<FileTime> time;   // the checking time; none: now
  UrlRetrievalPolicy url_retrieval;
  // CERT_VERIFY_REV_ACCUMULATIVE_TIMEOUT_FLAG: the policy's time is for all
  // the fetches of the call together, not for each distribution point.
  bool accumulative_timeout = false;
  std::optional<TrustSources> trust_sources;  // none: TrustSources::System()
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
// certificates in order. `first_issuer`, when given, is searched first for
// the issuer of the first; every issuer is otherwise found as the chain
// engine finds it. True when none is revoked and every status is known;
// else false with the first failure in `status` and its code in the last
// error.
bool VerifyRevocation(std::span<const Certificate> certificates, const RevocationSources& sources,
                      const std::optional<Certificate>& first_issuer, RevocationStatus& status);

}  // namespace platform::crypt
