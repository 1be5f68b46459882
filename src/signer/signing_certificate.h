// The ESS signing-certificate-v2 attribute (RFC 5035) of a signer's
// certificate, built octet by octet.
#pragma once

#include <optional>

#include "platform/crypt/certificate.h"

namespace varnock {

// The OID of the signing-certificate-v2 attribute.
inline constexpr char kSigningCertificateV2Oid[] = "1.2.840.113549.1.9.16.2.47";

// SigningCertificateV2 with one ESSCertIDv2: the certificate's digest OID
// (HashAlgForCert) without parameters, the digest of its whole encoding,
// and its issuer (inside [4]) with its serial number as encoded. With
// `AWholeAttribute`, the Attribute: the OID and a SET holding that value.
// None when the certificate's key has no digest or it cannot be hashed.
std::optional<platform::crypt::Bytes> BuildSigningCertificateV2(
    const platform::crypt::Certificate& ACert, bool AWholeAttribute);

}  // namespace varnock
