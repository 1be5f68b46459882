// The private key files of key containers, for the services' own use.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/location.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

// Throws CryptError (NTE_BAD_KEYSET_PARAM) for a container name that could
// not be a file name of its own: empty, over 255 octets, starting with ".",
// or holding "/", "\" or a control character.
void CheckContainerName(std::string_view name);

// The private key of a DER PrivateKeyInfo. Throws CryptError (NTE_BAD_DATA)
// when the octets are not one, or the key type is unknown.
EvpPkeyPtr DecodePrivateKey(std::span<const std::uint8_t> pkcs8);

// The key-provider information of a container for the key: the GOST
// provider for GOST keys, the enhanced RSA and AES provider for RSA keys,
// with an empty container name. Throws CryptError (NTE_BAD_DATA) for a key
// type no provider here holds.
KeyProvInfo ProviderFor(const EVP_PKEY* key);

// The key-provider information that binds a certificate of the key to the
// container `name` of the location. Throws as ProviderFor.
KeyProvInfo ContainerBinding(Location location, std::string_view name, const EVP_PKEY* key);

// The names of the location's containers, sorted. Throws CryptError with
// the Windows code of a failure to read their folder.
std::vector<std::string> ContainerNames(Location location);

// The container of the location whose key has the public half of `key`; a
// container that cannot be read or holds no key is passed over.
std::optional<std::string> ContainerHoldingKey(Location location, const EVP_PKEY* key);

// The private key of the container. Throws CryptError: NTE_BAD_KEYSET when
// it does not exist, NTE_BAD_DATA when it holds no key, or the code of a
// failure to read it.
EvpPkeyPtr LoadContainerKey(Location location, std::string_view name);

}  // namespace platform::crypt::internal
