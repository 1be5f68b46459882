// New key pairs in new key containers (CryptAcquireContext with
// CRYPT_NEWKEYSET and CryptGenKey), and the export policy that the
// container keeps with its key.
//
// The export policy is an attribute of the container's PKCS #8
// PrivateKeyInfo (OID 2.25.118709489799326463233033739803476104231, an
// INTEGER of the policy flags), so key and policy are written together in one
// new file. A container without the attribute (an imported PFX) is not
// exportable.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/secret_bytes.h"
#include "platform/crypt/certificate.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/location.h"

namespace platform::crypt {

// Export policy flags (NCRYPT_ALLOW_EXPORT_FLAG).
inline constexpr DWORD ALLOW_EXPORT_NONE = 0;
inline constexpr DWORD ALLOW_EXPORT_FLAG = 1;

// Whether the enhanced RSA provider makes keys of `bits` bits: 512 (the
// smallest OpenSSL makes) to 16384, in steps of 8.
bool IsRsaKeyLengthSupported(std::int64_t bits);

// The key-provider information of an RSA key-exchange pair in a container
// of the location made by GenerateRsaKeyContainer.
KeyProvInfo RsaKeyProvInfo(Location location, std::string_view container);

// Generates an RSA key pair of `bits` bits in a new container of the
// location with a fresh random name, created with O_EXCL, mode 0600, in the
// keys folder of mode 0700, together with its export policy. Returns its
// key-provider information (RsaKeyProvInfo). None, with in the last error:
// NTE_BAD_LEN for a length the provider does not make, E_INVALIDARG for
// unknown policy flags, or the code of the failure to write the container.
std::optional<KeyProvInfo> GenerateRsaKeyContainer(Location location, std::int64_t bits,
                                                   DWORD export_policy);

// The container's private key as an unencrypted PKCS #8 PrivateKeyInfo
// (DER, wiped when the result dies), for a container whose export policy
// allows it. None, with in the
// last error: NTE_BAD_KEY_STATE when the policy does not, NTE_BAD_KEYSET
// when the container does not exist, NTE_BAD_KEYSET_PARAM for a bad name,
// NTE_BAD_DATA when it holds no key.
std::optional<SecretBytes> ExportContainerKey(Location location, std::string_view name);

}  // namespace platform::crypt
