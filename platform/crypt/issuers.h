// Issuers of certificates: name comparison (CertCompareCertificateName), the
// signature check of a certificate by its issuer's key
// (CryptVerifyCertificateSignatureEx) and the issuer search in a store
// (CertFindCertificateInStore with CERT_FIND_ISSUER_OF, and with the
// signature check of CertVerifySubjectCertificateContext).
#pragma once

#include <optional>
#include <span>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/certificate.h"

namespace platform::crypt {

// CertCompareCertificateName: true when the two encoded names are the same
// name as RFC 5280 (7.1) compares them: attribute values in OpenSSL's
// canonical form, so case, inner and outer blanks and the string type
// (PrintableString or UTF8String) do not count. Octets that do not decode
// as a name equal only the same octets.
bool CompareCertificateName(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// True when the certificate's subject and issuer are the same name, compared
// as CompareCertificateName does; false for a certificate that does not
// decode.
bool IsSelfIssued(const Certificate& certificate);

// True when the certificate may issue others: its basic constraints say it
// is an authority, or it is a version 1 certificate that issued itself (a
// root of the time before extensions).
bool IsCertificateAuthority(const Certificate& certificate);

// True when `subject`'s signature verifies with `issuer`'s public key (GOST
// signatures through the engine). False, with NTE_BAD_SIGNATURE in the last
// error, when it does not or the key cannot be used.
bool VerifyCertificateSignature(const Certificate& subject, const Certificate& issuer);

// The first certificate of the store, in store order, whose subject name is
// `subject`'s issuer name; with `check_signature`, the first such one whose
// key also verifies `subject`'s signature. None, with CRYPT_E_NOT_FOUND in
// the last error, when there is none.
std::optional<Certificate> FindIssuerInStore(const CertStore& store, const Certificate& subject,
                                             bool check_signature);

}  // namespace platform::crypt
