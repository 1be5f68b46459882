// Name texts of certificates (CertGetNameStringA) and of encoded names
// (CertNameToStrA with CERT_SIMPLE_NAME_STR). Texts are UTF-8, the ANSI code
// page here; no length limit is applied.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace platform::crypt {

inline constexpr DWORD CERT_NAME_EMAIL_TYPE = 1;
inline constexpr DWORD CERT_NAME_ATTR_TYPE = 3;
inline constexpr DWORD CERT_NAME_SIMPLE_DISPLAY_TYPE = 4;
inline constexpr DWORD CERT_NAME_ISSUER_FLAG = 0x1;

inline constexpr const char* szOID_COMMON_NAME = "2.5.4.3";
inline constexpr const char* szOID_SUR_NAME = "2.5.4.4";
inline constexpr const char* szOID_ORGANIZATION_NAME = "2.5.4.10";
inline constexpr const char* szOID_ORGANIZATIONAL_UNIT_NAME = "2.5.4.11";
inline constexpr const char* szOID_TITLE = "2.5.4.12";
inline constexpr const char* szOID_GIVEN_NAME = "2.5.4.42";
inline constexpr const char* szOID_RSA_emailAddr = "1.2.840.113549.1.9.1";

// CertGetNameStringA of the subject, or of the issuer with
// CERT_NAME_ISSUER_FLAG:
// - CERT_NAME_ATTR_TYPE: the first attribute of type `attribute_oid`;
// - CERT_NAME_EMAIL_TYPE: the first rfc822Name of the alternative name
//   extension, else the first e-mail attribute of the name;
// - CERT_NAME_SIMPLE_DISPLAY_TYPE: the first of common name, organizational
//   unit, organization and e-mail attribute; else the first rfc822Name of the
//   alternative name; else the name's first attribute.
// The empty text when there is no such value or `type` is none of these.
std::string GetNameString(const Certificate& certificate, DWORD type, DWORD flags,
                          std::string_view attribute_oid = {});

// CertNameToStrA(X509_ASN_ENCODING, CERT_SIMPLE_NAME_STR): the attribute
// values in encoded order, ", " between relative names and " + " inside
// one. A value that is empty, has a blank at either end or holds any of
// , + = " < > # ; CR LF is put in double quotes, inner quotes doubled. The
// empty text, with CRYPT_E_ASN1_BADTAG in the last error, when the octets
// are not a name.
std::string SimpleNameString(std::span<const std::uint8_t> encoded_name);

}  // namespace platform::crypt
