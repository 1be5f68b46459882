// Revocation checking through the chain engine: a chain of each
// certificate whose end certificate's revocation is asked for.
#include "platform/crypt/revocation.h"

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/url_retrieval.h"

namespace platform::crypt {
namespace {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The revocation result of `subject`, with `issuer` (when given) looked at
// before any other store.
HRESULT RevocationOf(const ChainEngine& engine, const Certificate& subject,
                     const std::optional<Certificate>& issuer, const RevocationSources& sources,
                     const Deadline& deadline) {
  CertStore more = CertStore::OpenCollection();
  if (issuer) {
    CertStore given = CertStore::OpenMemory();
    if (!given.AddCertificate(*issuer, CERT_STORE_ADD_ALWAYS)) return CRYPT_E_NO_REVOCATION_CHECK;
    more.AddStoreToCollection(given, false);
  }
  for (const CertStore& store : sources.stores) more.AddStoreToCollection(store, false);
  ChainRequest request;
  request.time = sources.time;
  request.additional_store = more;
  request.flags = CERT_CHAIN_REVOCATION_CHECK_END_CERT;
  request.url_retrieval_deadline = deadline;
  const std::optional<ChainContext> chain = engine.GetChain(subject, request);
  if (!chain || chain->elements.empty()) return CRYPT_E_NO_REVOCATION_CHECK;
  return chain->elements.front().revocation_result.value_or(CRYPT_E_NO_REVOCATION_CHECK);
}

std::optional<ChainEngine> EngineFor(const RevocationSources& sources) {
  ChainEngineConfig config;
  config.trust_sources = sources.trust_sources;
  config.url_retrieval = sources.url_retrieval;
  return ChainEngine::Create(std::move(config));
}

// The end of the call's fetches when they share one time.
Deadline DeadlineFor(const RevocationSources& sources) {
  if (!sources.accumulative_timeout) return std::nullopt;
  return std::chrono::steady_clock::now() +
         std::chrono::milliseconds(internal::RetrievalTimeoutMs(sources.url_retrieval));
}

}  // namespace

HRESULT CheckRevocation(const Certificate& subject, const Certificate& issuer,
                        const RevocationSources& sources) {
  const Deadline deadline = DeadlineFor(sources);
  const auto engine = EngineFor(sources);
  return engine ? RevocationOf(*engine, subject, issuer, sources, deadline)
                : CRYPT_E_NO_REVOCATION_CHECK;
}

bool VerifyRevocation(std::span<const Certificate> certificates, const RevocationSources& sources,
                      const std::optional<Certificate>& first_issuer, RevocationStatus& status) {
  const Deadline deadline = DeadlineFor(sources);
  const auto engine = EngineFor(sources);
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    const HRESULT outcome =
        engine ? RevocationOf(*engine, certificates[i], i == 0 ? first_issuer : std::nullopt,
                              sources, deadline)
               : CRYPT_E_NO_REVOCATION_CHECK;
    if (outcome != S_OK) {
      status = {static_cast<DWORD>(i), outcome};
      SetLastError(static_cast<DWORD>(outcome));
      return false;
    }
  }
  status = {};
  return true;
}

}  // namespace platform::crypt
