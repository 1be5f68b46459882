// Import of PFX files (PKCS #12): PFXIsPFXBlob and PFXImportCertStore.
// Bags and keys may be encrypted with every scheme OpenSSL 3 reads, its
// legacy ones included (pbeWithSHA1And40BitRC2-CBC and the other SHA-1 PBEs
// with RC2, RC4, DES and 3DES); keys come out for the default library
// context, like every other key.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/location.h"

namespace platform::crypt {

// PFXIsPFXBlob: true when the octets decode as a PFX.
bool IsPfxBlob(std::span<const std::uint8_t> pfx);

// PFXVerifyPassword: true when the password (UTF-8) opens the PFX and its
// contents decode; nothing is imported. False, with in the last error:
// ERROR_INVALID_PASSWORD (as an HRESULT) when the password does not open
// it, CRYPT_E_ASN1_BADTAG when the octets are no PFX, NTE_BAD_DATA when the
// contents do not decode.
bool VerifyPfxPassword(std::span<const std::uint8_t> pfx, std::string_view password);

// PFXImportCertStore: a new memory store holding the PFX's certificates,
// the one that matches its private key first, then the others in the
// file's order. The private key goes into a new container of the location
// and the matching certificate is bound to it by its key-provider
// property; a PFX without a private key gives its certificates unbound.
// The password is checked before anything is created. None, with in the
// last error: ERROR_INVALID_PASSWORD when the password does not open the
// file, CRYPT_E_ASN1_BADTAG when the octets are no PFX, NTE_BAD_DATA when
// no certificate matches the key, or the code of a failure to create the
// container (which is then removed again).
std::optional<CertStore> PfxImportCertStore(std::span<const std::uint8_t> pfx,
                                            std::string_view password, Location location);

// What PfxImportReusingContainer made: the store as PfxImportCertStore
// gives it, and whether a new container was made for the key.
struct PfxImport {
  CertStore store;
  bool new_container = false;
};

// PfxImportCertStore, except that a key that a container of the location
// holds already (the same public key) is bound to that container instead of
// a copy in a new one. The same failures.
std::optional<PfxImport> PfxImportReusingContainer(std::span<const std::uint8_t> pfx,
                                                   std::string_view password, Location location);

// PFXImportCertStore with PKCS12_NO_PERSIST_KEY: the same certificates,
// enumerated as the platform enumerates a PFX written end entity first: the
// other certificates from the file's last back to its first, then the one
// that matches the key. Nothing is written to a profile: the private key
// stays in memory with the matching certificate's context, where
// KeyProvider finds it, and goes with the last reference to that context
// (or its copies); the certificate has no key-provider property. A key
// that no certificate matches is dropped. The same failures otherwise.
std::optional<CertStore> PfxImportCertStoreInMemory(std::span<const std::uint8_t> pfx,
                                                    std::string_view password);

}  // namespace platform::crypt
