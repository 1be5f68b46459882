// Key containers and the key-provider property that binds a certificate to
// one. A container is the file keys/<name> of its profile holding the
// private key as unencrypted PKCS #8 (DER), mode 0600, in a folder of mode
// 0700. Key material is never logged or printed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/location.h"

namespace platform::crypt {

// The two key pairs a container may hold: for key exchange and for signing.
inline constexpr DWORD AT_KEYEXCHANGE = 1;
inline constexpr DWORD AT_SIGNATURE = 2;

// The container belongs to the local machine's profile.
inline constexpr DWORD CRYPT_MACHINE_KEYSET = 0x20;

// Provider types and names this platform answers to. GOST keys of every kind
// come from the GOST engine through the one GOST provider.
inline constexpr DWORD PROV_RSA_FULL = 1;
inline constexpr DWORD PROV_RSA_AES = 24;
inline constexpr DWORD PROV_GOST_2001_DH = 75;
inline constexpr DWORD PROV_GOST_2012_256 = 80;
inline constexpr DWORD PROV_GOST_2012_512 = 81;
inline constexpr std::string_view MS_ENHANCED_PROV =
    "Microsoft Enhanced Cryptographic Provider v1.0";
inline constexpr std::string_view MS_ENH_RSA_AES_PROV =
    "Microsoft Enhanced RSA and AES Cryptographic Provider";
inline constexpr std::string_view VARNOCK_GOST_PROV = "Varnock GOST Cryptographic Provider";

// CRYPT_KEY_PROV_INFO without provider parameters.
struct KeyProvInfo {
  std::string container;
  std::string provider;
  DWORD provider_type = 0;
  DWORD flags = 0;  // CRYPT_MACHINE_KEYSET for the local machine's containers
  DWORD key_spec = AT_KEYEXCHANGE;

  friend bool operator==(const KeyProvInfo&, const KeyProvInfo&) = default;
};

// The value of CERT_KEY_PROV_INFO_PROP_ID: seven little-endian 32-bit
// fields (offset of the container name, offset of the provider name,
// provider type, flags, parameter count 0, parameter offset 0, which key
// pair: AT_KEYEXCHANGE or AT_SIGNATURE) followed by the two names as
// zero-terminated UTF-16LE.
Bytes EncodeKeyProvInfo(const KeyProvInfo& info);

// The property value decoded; none, with NTE_BAD_DATA in the last error,
// when it is not one.
std::optional<KeyProvInfo> DecodeKeyProvInfo(std::span<const std::uint8_t> value);

// Creates the container `name` of the location holding the private key of
// `pkcs8` (a DER PrivateKeyInfo). Returns the key-provider information that
// binds a certificate of that key to it: the GOST provider for GOST keys,
// the enhanced RSA and AES provider for RSA keys. None with
// NTE_BAD_KEYSET_PARAM for a name that is empty, longer than 255 octets,
// starts with "." or holds "/", "\" or a control character; NTE_EXISTS when
// the container exists; NTE_BAD_DATA when the octets are no private key of
// a known type; or the Windows code of a failed write.
std::optional<KeyProvInfo> CreateKeyContainer(Location location, std::string_view name,
                                              std::span<const std::uint8_t> pkcs8);

// The names of the location's containers, sorted. None, with the code of
// the failure in the last error, when their folder cannot be read.
std::optional<std::vector<std::string>> KeyContainerNames(Location location);

// Removes the container; false with NTE_BAD_KEYSET when it does not exist.
bool DeleteKeyContainer(Location location, std::string_view name);

}  // namespace platform::crypt
