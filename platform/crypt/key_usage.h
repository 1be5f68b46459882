// Key usages of certificates: the enhanced key usage of the extension and
// the property (CertGetEnhancedKeyUsage) and the key usage bits of the
// extension (CertGetIntendedKeyUsage).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/crypt/certificate.h"

namespace platform::crypt {

inline constexpr DWORD CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG = 0x2;
inline constexpr DWORD CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG = 0x4;

// The first octet of the key usage bits.
inline constexpr BYTE CERT_DIGITAL_SIGNATURE_KEY_USAGE = 0x80;
inline constexpr BYTE CERT_NON_REPUDIATION_KEY_USAGE = 0x40;
inline constexpr BYTE CERT_KEY_ENCIPHERMENT_KEY_USAGE = 0x20;
inline constexpr BYTE CERT_DATA_ENCIPHERMENT_KEY_USAGE = 0x10;
inline constexpr BYTE CERT_KEY_AGREEMENT_KEY_USAGE = 0x08;
inline constexpr BYTE CERT_KEY_CERT_SIGN_KEY_USAGE = 0x04;
inline constexpr BYTE CERT_CRL_SIGN_KEY_USAGE = 0x02;

// CertGetEnhancedKeyUsage: the usage OIDs of the extension, of the property
// (CERT_ENHKEY_USAGE_PROP_ID), or with flags 0 of both: when a certificate
// has both, the usages of the extension that the property lists too, in the
// extension's order. An empty list with CRYPT_E_NOT_FOUND in the last error
// when there is neither (valid for every use); an empty list with 0 there
// when the two have nothing in common. None, with CRYPT_E_ASN1_BADTAG, when
// the extension or the property does not decode.
std::optional<std::vector<std::string>> GetEnhancedKeyUsage(const Certificate& certificate,
                                                            DWORD flags);

// The value of CERT_ENHKEY_USAGE_PROP_ID for a list of usage OIDs; none,
// with E_INVALIDARG in the last error, when one is not a dotted OID.
std::optional<Bytes> EncodeEnhancedKeyUsage(const std::vector<std::string>& usage_oids);

// CertGetIntendedKeyUsage: the octets of the key usage extension's bits, at
// least one; none, with 0 in the last error, for a certificate without the
// extension, and with CRYPT_E_ASN1_BADTAG when it does not decode.
std::optional<Bytes> GetIntendedKeyUsage(const Certificate& certificate);

}  // namespace platform::crypt
