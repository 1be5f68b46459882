// The inside of a key provider, for the services' own use (signing,
// decryption): the acquired private key.
#pragma once

#include "platform/crypt/key_provider.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

struct KeyProviderState {
  KeyProvInfo info;
  EvpPkeyPtr key;
};

// The acquired key, owned by the provider.
inline EVP_PKEY* NativeKey(const KeyProvider& provider) {
  return StateOf(provider).key.get();
}

}  // namespace platform::crypt::internal
