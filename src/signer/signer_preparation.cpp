// The preparation of a signer from the personal stores.
#include "signer/signer_preparation.h"

#include "certs/cert_lookup.h"
#include "platform/crypt/chain_engine.h"
#include "signer/chain_status.h"

namespace varnock {

namespace crypt = platform::crypt;

namespace {

TPreparedSigner Refusal(std::string message) {
  return {std::move(message), nullptr};
}

}  // namespace

TPreparedSigner PrepareSigner(std::string_view ASigner, bool AValidate, bool AllCerts,
                              std::string_view TTS) {
  std::optional<crypt::Certificate> signer_cert = FindCertById("MY", ASigner, true);
  if (!signer_cert) signer_cert = FindCertById("MY", ASigner, false);
  if (!signer_cert) {
    return Refusal("Сертификат указанного подписчика не найден в хранилище личных сертификатов.");
  }

  const auto engine = crypt::ChainEngine::Create({{}, crypt::CERT_CHAIN_CACHE_END_CERT, 0});
  if (!engine) return Refusal("Ошибка создания движка построения цепочки сертификатов.");
  crypt::ChainRequest request;
  request.flags = crypt::CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  const std::optional<crypt::ChainContext> chain = engine->GetChain(*signer_cert, request);
  if (chain) {
    std::string status = ChainStatusText(chain->trust_status.error_status, AValidate, AllCerts);
    if (!status.empty()) return Refusal(std::move(status));
  } else if (AllCerts) {
    return Refusal(
        "Ошибка построения цепочки сертификатов. Возможно в хранилище сертификатов отсутствуют "
        "промежуточные или корневые сертификаты УЦ.");
  }

  auto task = std::make_unique<TBatchTask>();
  task->FTSSUrl = std::string(TTS);
  task->FKey = crypt::KeyProvider::AcquireForCertificate(*signer_cert);
  if (!task->FKey) return Refusal("Ошибка доступа к контейнеру закрытого ключа.");
  task->FCerts.push_back(*signer_cert);
  if (AllCerts && chain) {
    for (std::size_t i = 1;
         i < chain->elements.size() && task->FCerts.size() < kMaxTaskCertificates; ++i) {
      task->FCerts.push_back(chain->elements[i].certificate);
    }
  }
  return {{}, std::move(task)};
}

}  // namespace varnock
