// Key providers: the private key of a certificate, acquired through its
// key-provider property (CryptAcquireCertificatePrivateKey, the platform's
// GetCryptProvFromCert) and released with the object.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/crypt/certificate.h"
#include "platform/crypt/key_container.h"

namespace platform::crypt {

class KeyProvider;

namespace internal {
struct KeyProviderState;
const KeyProviderState& StateOf(const KeyProvider& provider);
}  // namespace internal

// An acquired private key with the provider details it was acquired with.
// Move-only; the key is released when the object goes.
class KeyProvider {
 public:
  // The key held in memory with the certificate's context (a PFX imported
  // with PfxImportCertStoreInMemory), else the key of the container named by
  // the certificate's key-provider property. None, with in the last error:
  // CRYPT_E_NO_KEY_PROPERTY when the certificate has no such property,
  // NTE_BAD_DATA when the property does not decode, NTE_BAD_KEYSET when the container does not
  // exist, NTE_BAD_DATA when it holds no key, NTE_BAD_PUBLIC_KEY when its key is not the
  // certificate's.
  static std::optional<KeyProvider> AcquireForCertificate(const Certificate& certificate);

  KeyProvider(KeyProvider&&) noexcept;
  KeyProvider& operator=(KeyProvider&&) noexcept;
  ~KeyProvider();

  // The key-provider information it was acquired with.
  const KeyProvInfo& Info() const;
  // AT_KEYEXCHANGE or AT_SIGNATURE.
  DWORD KeySpec() const { return Info().key_spec; }
  // True: the caller acquired this provider and releases it.
  bool CallerMustFree() const { return true; }

 private:
  explicit KeyProvider(std::unique_ptr<internal::KeyProviderState> state);
  friend const internal::KeyProviderState& internal::StateOf(const KeyProvider& provider);

  std::unique_ptr<internal::KeyProviderState> m_state;
};

}  // namespace platform::crypt
