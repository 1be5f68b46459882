// The private key files of key containers.
#include "platform/crypt/internal/key_files.h"

#include <openssl/err.h>

#include <algorithm>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/profile_files.h"
#include "platform/crypt/internal/profile_folders.h"

namespace platform::crypt::internal {

void CheckContainerName(std::string_view name) {
  const bool bad_character = std::ranges::any_of(name, [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  if (name.empty() || name.size() > 255 || name.front() == '.' || bad_character) {
    throw CryptError(NTE_BAD_KEYSET_PARAM);
  }
}

EvpPkeyPtr DecodePrivateKey(std::span<const std::uint8_t> pkcs8) {
  GostEngineLoaded();
  const unsigned char* cursor = pkcs8.data();
  Pkcs8InfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(pkcs8.size())));
  EvpPkeyPtr key(info && cursor == pkcs8.data() + pkcs8.size() ? EVP_PKCS82PKEY(info.get())
                                                               : nullptr);
  ERR_clear_error();
  if (!key) throw CryptError(NTE_BAD_DATA);
  return key;
}

EvpPkeyPtr LoadContainerKey(Location location, std::string_view name) {
  CheckContainerName(name);
  const auto octets = ReadFileIfExists(ProfileFolder(location) + "/keys/" + std::string(name));
  if (!octets) throw CryptError(NTE_BAD_KEYSET);
  EvpPkeyPtr key = DecodePrivateKey(*octets);
  return key;
}

}  // namespace platform::crypt::internal
