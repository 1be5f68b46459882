// Certificate lookup in a store (CertFindCertificateInStore) by key
// identifier, by the certificate itself and by a signer's identifier. The
// issuer search (CERT_FIND_ISSUER_OF) is in issuers.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/certificate.h"
#include "platform/crypt/signed_message.h"

namespace platform::crypt {

// Each gives the first match in store order; none, with CRYPT_E_NOT_FOUND
// in the last error, when there is none.

// CERT_FIND_KEY_IDENTIFIER: the certificate whose key identifier property
// (CERT_KEY_IDENTIFIER_PROP_ID) is `key_identifier`.
std::optional<Certificate> FindCertificateByKeyIdentifier(
    const CertStore& store, std::span<const std::uint8_t> key_identifier);

// CERT_FIND_EXISTING: the store's copy of `certificate` (the same encoding).
std::optional<Certificate> FindExistingCertificate(const CertStore& store,
                                                   const Certificate& certificate);

// CERT_FIND_SUBJECT_CERT: the certificate a signer identifier names, by its
// issuer and serial number or, for a signer named by its key, by its key
// identifier.
std::optional<Certificate> FindSignerCertificate(const CertStore& store, const SignerInfo& signer);

}  // namespace platform::crypt
