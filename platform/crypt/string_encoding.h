// Base64 texts of encoded objects (CryptBinaryToStringA and
// CryptStringToBinaryA) in the forms enrollment and verification read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace platform::crypt {

inline constexpr DWORD CRYPT_STRING_BASE64 = 1;
inline constexpr DWORD CRYPT_STRING_BASE64REQUESTHEADER = 3;
inline constexpr DWORD CRYPT_STRING_BASE64_ANY = 6;
inline constexpr DWORD CRYPT_STRING_NOCRLF = 0x40000000;
// Added to a form of StringToBinary: no blanks or line breaks may appear.
inline constexpr DWORD CRYPT_STRING_STRICT = 0x20000000;

// CryptBinaryToStringA with CRYPT_STRING_BASE64REQUESTHEADER: the octets in
// base64, 64 characters a line, between "-----BEGIN NEW CERTIFICATE
// REQUEST-----" and "-----END NEW CERTIFICATE REQUEST-----", every line
// ended by CR LF; with CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, the
// base64 alone without line breaks. None with E_INVALIDARG for any other
// form.
std::optional<std::string> BinaryToString(std::span<const std::uint8_t> octets, DWORD form);

// CryptStringToBinaryA with CRYPT_STRING_BASE64 (base64 alone) or
// CRYPT_STRING_BASE64_ANY (base64 with or without "-----BEGIN ...-----" and
// "-----END ...-----" lines around it): blanks and line breaks are ignored
// unless CRYPT_STRING_STRICT is added; "=" pads the last group only. None
// with ERROR_INVALID_DATA (as an HRESULT) when the text is no such base64,
// ERROR_MORE_DATA (as an HRESULT) when the octets would be more than
// `max_size`, E_INVALIDARG for any other form.
std::optional<Bytes> StringToBinary(std::string_view text, DWORD form,
                                    std::size_t max_size = SIZE_MAX);

}  // namespace platform::crypt
