// Revocation checking through the chain engine: a chain of each
// certificate whose end certificate's revocation is asked for.
#include "platform/crypt/revocation.h"

#include "platform/crypt/crypt_error.h"

namespace platform::crypt {
namespace {

// The revocation result of `subject`, with `issuer` (when given) looked at
// before any other store.
HRESULT RevocationOf(const ChainEngine& engine, const Certificate& subject,
                     const std::optional<Certificate>& issuer, const RevocationSources& sources) {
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
  const std::optional<ChainContext> chain = engine.GetChain(subject, request);
  if (!chain || chain->elements.empty()) return CRYPT_E_NO_REVOCATION_CHECK;
  return chain->elements.front().revocation_result.value_or(CRYPT_E_NO_REVOCATION_CHECK);
}

std::optional<ChainEngine> EngineFor(const RevocationSources& sources) {
  ChainEngineConfig config;
  config.trust_sources = sources.trust_sources;
  config.url_retrieval_timeout_ms = sources.url_retrieval_timeout_ms;
  return ChainEngine::Create(std::move(config));
}

}  // namespace

HRESULT CheckRevocation(const Certificate& subject, const Certificate& issuer,
                        const RevocationSources& sources) {
  const auto engine = EngineFor(sources);
  return engine ? RevocationOf(*engine, subject, issuer, sources) : CRYPT_E_NO_REVOCATION_CHECK;
}

bool VerifyRevocation(std::span<const Certificate> certificates, const RevocationSources& sources,
                      const std::optional<Certificate>& first_issuer, RevocationStatus& status) {
  const auto engine = EngineFor(sources);
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    const HRESULT outcome = engine ? RevocationOf(*engine, certificates[i],
                                                  i == 0 ? first_issuer : std::nullopt, sources)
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
