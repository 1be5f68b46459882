// RSA key generation into new containers, and the export policy kept in the
// container's PrivateKeyInfo.
#include "platform/crypt/key_generation.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstdio>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/key_files.h"
#include "platform/crypt/internal/profile_files.h"
#include "platform/crypt/internal/profile_folders.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

constexpr const char* kExportPolicyOid = "2.25.118709489799326463233033739803476104231";

Asn1ObjectPtr ExportPolicyObject() {
  return Asn1ObjectPtr(Checked(OBJ_txt2obj(kExportPolicyOid, 1), "OBJ_txt2obj"));
}

SecretBytes EncodePrivateKeyInfo(const PKCS8_PRIV_KEY_INFO* info) {
  unsigned char* der = nullptr;
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  if (length < 0) ThrowOpenSslFailure("i2d_PKCS8_PRIV_KEY_INFO", NTE_FAIL);
  SecretBytes encoded(std::span<const std::uint8_t>(der, static_cast<std::size_t>(length)));
  OPENSSL_clear_free(der, static_cast<std::size_t>(length));
  return encoded;
}

// The policy flags the PrivateKeyInfo carries; ALLOW_EXPORT_NONE without them.
DWORD ExportPolicyOf(const PKCS8_PRIV_KEY_INFO* info) {
  const Asn1ObjectPtr policy = ExportPolicyObject();
  const int at = PKCS8_pkey_get0_attrs(info) == nullptr
                     ? -1
                     : X509at_get_attr_by_OBJ(PKCS8_pkey_get0_attrs(info), policy.get(), -1);
  if (at < 0) return ALLOW_EXPORT_NONE;
  const ASN1_TYPE* value =
      X509_ATTRIBUTE_get0_type(X509at_get_attr(PKCS8_pkey_get0_attrs(info), at), 0);
  if (value == nullptr || value->type != V_ASN1_INTEGER) throw CryptError(NTE_BAD_DATA);
  const long flags = ASN1_INTEGER_get(value->value.integer);
  ERR_clear_error();
  return flags < 0 ? ALLOW_EXPORT_NONE : static_cast<DWORD>(flags);
}

// A container name as the platform makes them: a fresh GUID in braces.
std::string NewContainerName() {
  unsigned char random[16];
  CheckedOne(RAND_bytes(random, sizeof random), "RAND_bytes");
  char name[39];
  std::snprintf(
      name, sizeof name, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
      random[0], random[1], random[2], random[3], random[4], random[5], random[6], random[7],
      random[8], random[9], random[10], random[11], random[12], random[13], random[14], random[15]);
  return name;
}

}  // namespace

bool IsRsaKeyLengthSupported(std::int64_t bits) {
  return bits >= 512 && bits <= 16384 && bits % 8 == 0;
}

KeyProvInfo RsaKeyProvInfo(Location location, std::string_view container) {
  return {std::string(container), std::string(MS_ENHANCED_PROV), PROV_RSA_FULL,
          location == Location::kLocalMachine ? CRYPT_MACHINE_KEYSET : 0, AT_KEYEXCHANGE};
}

std::optional<KeyProvInfo> GenerateRsaKeyContainer(Location location, std::int64_t bits,
                                                   DWORD export_policy) {
  return ReportingFailures(std::optional<KeyProvInfo>(), [&]() -> std::optional<KeyProvInfo> {
    if (!IsRsaKeyLengthSupported(bits)) throw CryptError(NTE_BAD_LEN);
    if (export_policy != ALLOW_EXPORT_NONE && export_policy != ALLOW_EXPORT_FLAG) {
      throw CryptError(E_INVALIDARG);
    }
    const EvpPkeyPtr key(
        Checked(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits)),
                "EVP_PKEY_Q_keygen"));
    const Pkcs8InfoPtr info(Checked(EVP_PKEY2PKCS8(key.get()), "EVP_PKEY2PKCS8"));
    const unsigned char policy = static_cast<unsigned char>(export_policy);
    CheckedOne(PKCS8_pkey_add1_attr_by_OBJ(info.get(), ExportPolicyObject().get(), V_ASN1_INTEGER,
                                           &policy, 1),
               "PKCS8_pkey_add1_attr_by_OBJ");
    const SecretBytes pkcs8 = EncodePrivateKeyInfo(info.get());
    const std::string name = NewContainerName();
    const std::string folder = internal::CreatedProfileSubfolder(location, "keys", 0700);
    internal::WriteNewFile(folder + "/" + name, pkcs8.Bytes(), 0600);
    return RsaKeyProvInfo(location, name);
  });
}

std::optional<SecretBytes> ExportContainerKey(Location location, std::string_view name) {
  return ReportingFailures(std::optional<SecretBytes>(), [&]() -> std::optional<SecretBytes> {
    internal::CheckContainerName(name);
    const auto stored = internal::ReadSecretFileIfExists(internal::ProfileFolder(location) +
                                                         "/keys/" + std::string(name));
    if (!stored) throw CryptError(NTE_BAD_KEYSET);
    const EvpPkeyPtr key = internal::DecodePrivateKey(stored->Bytes());
    const unsigned char* cursor = stored->Data();
    const Pkcs8InfoPtr info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(stored->Size())));
    if (!info) ThrowOpenSslFailure("d2i_PKCS8_PRIV_KEY_INFO", NTE_BAD_DATA);
    if ((ExportPolicyOf(info.get()) & ALLOW_EXPORT_FLAG) == 0) throw CryptError(NTE_BAD_KEY_STATE);
    // What leaves the container is the key alone, without its policy.
    const Pkcs8InfoPtr bare(Checked(EVP_PKEY2PKCS8(key.get()), "EVP_PKEY2PKCS8"));
    return EncodePrivateKeyInfo(bare.get());
  });
}

}  // namespace platform::crypt
