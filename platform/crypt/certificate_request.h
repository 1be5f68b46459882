// PKCS #10 certificate requests (RFC 2986) signed with the key of a
// container, and the extensions they ask for.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/key_container.h"

namespace platform::crypt {

inline constexpr const char* szOID_ENHANCED_KEY_USAGE = "2.5.29.37";
inline constexpr const char* szOID_PKIX_KP_CLIENT_AUTH = "1.3.6.1.5.5.7.3.2";

// A certificate extension: its OID, criticality and encoded value (the
// contents of extnValue).
struct CertExtension {
  std::string oid;
  bool critical = false;
  Bytes value;
};

// Whether the text is a dotted object identifier: digits in two arcs or
// more, as OpenSSL can encode it.
bool IsObjectIdentifier(std::string_view text);

// CryptSignAndEncodeCertificate(X509_CERT_REQUEST_TO_BE_SIGNED,
// szOID_RSA_SHA256RSA) with the container's key: a version 1 request for
// the subject (a DER Name) and the container's public key, the extensions
// in one extensionRequest attribute (none when the list is empty), signed
// SHA-256 with RSA. Returns the DER request. None, with in the last error:
// CRYPT_E_ASN1_BADTAG when the subject is no name, E_INVALIDARG for an
// extension OID that is no object identifier, NTE_BAD_KEYSET when the
// container does not exist, NTE_BAD_ALGID when its key is no RSA key, or
// NTE_FAIL when signing fails.
std::optional<Bytes> SignCertificateRequest(const KeyProvInfo& key,
                                            std::span<const std::uint8_t> subject,
                                            const std::vector<CertExtension>& extensions);

}  // namespace platform::crypt
