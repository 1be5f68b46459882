// The private key files of key containers.
#include "platform/crypt/internal/key_files.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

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
  // OpenSSL's reason goes with the code, for the diagnostic log.
  Pkcs8InfoPtr info(
      Checked(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(pkcs8.size())),
              "d2i_PKCS8_PRIV_KEY_INFO", NTE_BAD_DATA));
  if (cursor != pkcs8.data() + pkcs8.size()) throw CryptError(NTE_BAD_DATA);
  const ASN1_OBJECT* algorithm = nullptr;
  PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info.get());
  const int type = OBJ_obj2nid(algorithm);
  if (type != NID_id_GostR3410_2001 && type != NID_id_GostR3410_2012_256 &&
      type != NID_id_GostR3410_2012_512) {
    return EvpPkeyPtr(Checked(EVP_PKCS82PKEY(info.get()), "EVP_PKCS82PKEY", NTE_BAD_DATA));
  }
  // The engine decodes GOST keys. Named by type, OpenSSL asks only that
  // type's decoders before the engine instead of gathering every decoder of
  // every type it has (a fifth of a one-file signing); their refusal is no
  // failure of the key's.
  cursor = pkcs8.data();
  ERR_set_mark();
  EVP_PKEY* key =
      d2i_PrivateKey_ex(type, nullptr, &cursor, static_cast<long>(pkcs8.size()), nullptr, nullptr);
  if (key != nullptr) {
    ERR_pop_to_mark();
  } else {
    ERR_clear_last_mark();
  }
  return EvpPkeyPtr(Checked(key, "d2i_PrivateKey_ex", NTE_BAD_DATA));
}

KeyProvInfo ProviderFor(const EVP_PKEY* key) {
  switch (EVP_PKEY_get_base_id(key)) {
    case NID_id_GostR3410_2001:
      return {{}, std::string(VARNOCK_GOST_PROV), PROV_GOST_2001_DH};
    case NID_id_GostR3410_2012_256:
      return {{}, std::string(VARNOCK_GOST_PROV), PROV_GOST_2012_256};
    case NID_id_GostR3410_2012_512:
      return {{}, std::string(VARNOCK_GOST_PROV), PROV_GOST_2012_512};
    case EVP_PKEY_RSA:
      return {{}, std::string(MS_ENH_RSA_AES_PROV), PROV_RSA_AES};
    default:
      throw CryptError(NTE_BAD_DATA);
  }
}

EvpPkeyPtr LoadContainerKey(Location location, std::string_view name) {
  CheckContainerName(name);
  const auto octets =
      ReadSecretFileIfExists(ProfileFolder(location) + "/keys/" + std::string(name));
  if (!octets) throw CryptError(NTE_BAD_KEYSET);
  return DecodePrivateKey(octets->Bytes());
}

KeyProvInfo ContainerBinding(Location location, std::string_view name, const EVP_PKEY* key) {
  KeyProvInfo info = ProviderFor(key);
  info.container = std::string(name);
  info.flags = location == Location::kLocalMachine ? CRYPT_MACHINE_KEYSET : 0;
  return info;
}

std::vector<std::string> ContainerNames(Location location) {
  return FolderFileNames(ProfileFolder(location) + "/keys");
}

std::optional<std::string> ContainerHoldingKey(Location location, const EVP_PKEY* key) {
  for (const std::string& name : ContainerNames(location)) {
    try {
      const EvpPkeyPtr held = LoadContainerKey(location, name);
      const bool same = EVP_PKEY_eq(held.get(), key) == 1;
      ERR_clear_error();
      if (same) return name;
    } catch (const CryptError&) {
      // Not a container this profile can use: another may still be the one.
      ERR_clear_error();
    }
  }
  return std::nullopt;
}

}  // namespace platform::crypt::internal
