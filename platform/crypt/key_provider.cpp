// Key providers over the key containers of the profiles.
#include "platform/crypt/key_provider.h"

#include <openssl/err.h>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/key_files.h"
#include "platform/crypt/internal/key_provider_state.h"

namespace platform::crypt {
namespace internal {

const KeyProviderState& StateOf(const KeyProvider& provider) {
  return *provider.m_state;
}

}  // namespace internal

KeyProvider::KeyProvider(std::unique_ptr<internal::KeyProviderState> state)
    : m_state(std::move(state)) {}
KeyProvider::KeyProvider(KeyProvider&&) noexcept = default;
KeyProvider& KeyProvider::operator=(KeyProvider&&) noexcept = default;
KeyProvider::~KeyProvider() = default;

const KeyProvInfo& KeyProvider::Info() const {
  return m_state->info;
}

std::optional<KeyProvider> KeyProvider::AcquireForCertificate(const Certificate& certificate) {
  if (const auto& key = internal::DataOf(certificate).memory_key) {
    return ReportingFailures(std::optional<KeyProvider>(), [&]() -> std::optional<KeyProvider> {
      auto state = std::make_unique<internal::KeyProviderState>();
      state->info = internal::ProviderFor(key.get());
      if (EVP_PKEY_up_ref(key.get()) != 1) ThrowOpenSslFailure("EVP_PKEY_up_ref", NTE_FAIL);
      state->key.reset(key.get());
      return KeyProvider(std::move(state));
    });
  }
  const auto property = certificate.Property(CERT_KEY_PROV_INFO_PROP_ID);
  if (!property) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
    return std::nullopt;
  }
  auto info = DecodeKeyProvInfo(*property);
  if (!info) return std::nullopt;
  return ReportingFailures(std::optional<KeyProvider>(), [&]() -> std::optional<KeyProvider> {
    const Location location =
        info->flags & CRYPT_MACHINE_KEYSET ? Location::kLocalMachine : Location::kCurrentUser;
    auto state = std::make_unique<internal::KeyProviderState>();
    state->key = internal::LoadContainerKey(location, info->container);
    const EVP_PKEY* public_key = X509_get0_pubkey(internal::NativeCertificate(certificate));
    const bool same_key = public_key != nullptr && EVP_PKEY_eq(public_key, state->key.get()) == 1;
    ERR_clear_error();
    if (!same_key) throw CryptError(NTE_BAD_PUBLIC_KEY);
    state->info = std::move(*info);
    return KeyProvider(std::move(state));
  });
}

}  // namespace platform::crypt
