// The certificate chain engine (CertCreateCertificateChainEngine,
// CertGetCertificateChain): builds the path of a certificate to a trusted
// root and judges every certificate of it, collecting every problem as the
// platform's trust status bits rather than stopping at the first.
//
//   auto engine = ChainEngine::Create({});
//   ChainRequest request;
//   request.flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
//   auto chain = engine->GetChain(signer, request);
//   if (chain->trust_status.error_status & CERT_TRUST_IS_REVOKED) ...
//   for (const ChainElement& element : chain->elements) ...  // end entity first
//
// Paths are built and judged by OpenSSL's verifier, with CRL checking of
// the certificates the request names (distribution points, indirect CRLs,
// delta CRLs, critical CRL extensions, cRLSign). Issuers and CRLs come from
// the engine's trust sources (trust_sources.h; by default the system
// stores) and the request's store, searched in that order; CRLs also from
// the certificates' http and https distribution points, through the
// profile's CRL cache. A store's certificate or CRL that does not decode
// is passed over. A revocation check's outcome:
//   CRYPT_E_REVOKED: listed in a CRL that counts;
//   CRYPT_E_NO_REVOCATION_CHECK: no CRL that counts (none found, none of
//     the right scope, a bad signature, an issuer that may not sign CRLs);
//   CRYPT_E_REVOCATION_OFFLINE: a distribution point gave no current CRL,
//     or the only CRLs are out of date.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/certificate.h"
#include "platform/crypt/trust_sources.h"

namespace platform::crypt {

// CERT_TRUST_STATUS.dwErrorStatus bits.
inline constexpr DWORD CERT_TRUST_NO_ERROR = 0x00000000;
inline constexpr DWORD CERT_TRUST_IS_NOT_TIME_VALID = 0x00000001;
inline constexpr DWORD CERT_TRUST_IS_NOT_TIME_NESTED = 0x00000002;
inline constexpr DWORD CERT_TRUST_IS_REVOKED = 0x00000004;
inline constexpr DWORD CERT_TRUST_IS_NOT_SIGNATURE_VALID = 0x00000008;
inline constexpr DWORD CERT_TRUST_IS_NOT_VALID_FOR_USAGE = 0x00000010;
inline constexpr DWORD CERT_TRUST_IS_UNTRUSTED_ROOT = 0x00000020;
inline constexpr DWORD CERT_TRUST_REVOCATION_STATUS_UNKNOWN = 0x00000040;
inline constexpr DWORD CERT_TRUST_IS_CYCLIC = 0x00000080;
inline constexpr DWORD CERT_TRUST_INVALID_EXTENSION = 0x00000100;
inline constexpr DWORD CERT_TRUST_INVALID_POLICY_CONSTRAINTS = 0x00000200;
inline constexpr DWORD CERT_TRUST_INVALID_BASIC_CONSTRAINTS = 0x00000400;
inline constexpr DWORD CERT_TRUST_INVALID_NAME_CONSTRAINTS = 0x00000800;
inline constexpr DWORD CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT = 0x00001000;
inline constexpr DWORD CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT = 0x00002000;
inline constexpr DWORD CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT = 0x00004000;
inline constexpr DWORD CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT = 0x00008000;
inline constexpr DWORD CERT_TRUST_IS_PARTIAL_CHAIN = 0x00010000;
inline constexpr DWORD CERT_TRUST_CTL_IS_NOT_TIME_VALID = 0x00020000;
inline constexpr DWORD CERT_TRUST_CTL_IS_NOT_SIGNATURE_VALID = 0x00040000;
inline constexpr DWORD CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE = 0x00080000;
inline constexpr DWORD CERT_TRUST_IS_OFFLINE_REVOCATION = 0x01000000;
inline constexpr DWORD CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY = 0x02000000;
inline constexpr DWORD CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT = 0x08000000;

// CERT_TRUST_STATUS.dwInfoStatus bits.
inline constexpr DWORD CERT_TRUST_IS_SELF_SIGNED = 0x00000008;

// Engine configuration flags.
inline constexpr DWORD CERT_CHAIN_CACHE_END_CERT = 0x00000001;

// Request flags: which certificates revocation is checked for.
inline constexpr DWORD CERT_CHAIN_REVOCATION_CHECK_END_CERT = 0x10000000;
inline constexpr DWORD CERT_CHAIN_REVOCATION_CHECK_CHAIN = 0x20000000;
inline constexpr DWORD CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT = 0x40000000;

// The time a distribution point may take when none is set: 15 seconds in
// all, of which at most 5 to connect; less when the HTTP total time-out
// (VARNOCK_HTTP_TIMEOUTS, internet.h) is shorter.
inline constexpr DWORD kDefaultUrlRetrievalTimeoutMs = 15000;

// How distribution points are fetched. A fetch gives a CRL only from a 200
// answer of at most 64 MiB; server certificates are verified.
struct UrlRetrievalPolicy {
  // Per distribution point, in milliseconds; 0: kDefaultUrlRetrievalTimeoutMs.
  DWORD timeout_ms = 0;
  // Only http points, and a redirect is an answer without a CRL; otherwise
  // http and https, with up to 5 redirects within them.
  bool plain_http = false;
};

// CERT_CHAIN_ENGINE_CONFIG: where the engine looks, for every request.
struct ChainEngineConfig {
  // None: TrustSources::System(), opened when the engine is created.
  std::optional<TrustSources> trust_sources;
  DWORD flags = 0;
  UrlRetrievalPolicy url_retrieval;
};

// CERT_CHAIN_PARA with the other arguments of CertGetCertificateChain. The
// requested usage is always "any".
struct ChainRequest {
  std::optional<FileTime> time;               // none: now
  std::optional<CertStore> additional_store;  // more issuers and CRLs
  DWORD flags = 0;                            // CERT_CHAIN_REVOCATION_CHECK_*: none, one or more
  // Every fetch of the request ends by then, whatever time the policy gives
  // a point; past it nothing more is fetched. Several requests may share it.
  std::optional<std::chrono::steady_clock::time_point> url_retrieval_deadline;
};

// CERT_TRUST_STATUS.
struct TrustStatus {
  DWORD error_status = CERT_TRUST_NO_ERROR;
  DWORD info_status = 0;
};

// CERT_CHAIN_ELEMENT: a certificate of the chain (the store's context) and
// the problems found with it.
struct ChainElement {
  Certificate certificate;
  TrustStatus trust_status;
  // pRevocationInfo->dwRevocationResult: S_OK or one of the outcomes above;
  // none when the request did not ask for this certificate's revocation.
  std::optional<HRESULT> revocation_result;
};

// CERT_CHAIN_CONTEXT with its first simple chain: the elements from the end
// certificate up to the root, or as far as issuers were found. The chain's
// error status is every element's problems together.
struct ChainContext {
  TrustStatus trust_status;
  std::vector<ChainElement> elements;
};

class ChainEngine {
 public:
  // CertCreateCertificateChainEngine. None, with E_INVALIDARG in the last
  // error, for configuration flags other than CERT_CHAIN_CACHE_END_CERT.
  static std::optional<ChainEngine> Create(ChainEngineConfig config);

  // CertGetCertificateChain: the chain of `certificate` as this engine and
  // the request see it now. Every problem is a status bit, not a failure.
  // None, with the code in the last error, only when the chain cannot be
  // built at all (E_INVALIDARG for request flags other than the
  // CERT_CHAIN_REVOCATION_CHECK_* ones, or the failure of OpenSSL).
  std::optional<ChainContext> GetChain(const Certificate& certificate,
                                       const ChainRequest& request) const;

 private:
  ChainEngine(TrustSources sources, UrlRetrievalPolicy url_retrieval)
      : m_sources(std::move(sources)), m_url_retrieval(url_retrieval) {}
  TrustSources m_sources;
  UrlRetrievalPolicy m_url_retrieval;
};

}  // namespace platform::crypt
