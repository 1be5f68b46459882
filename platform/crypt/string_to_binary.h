// Text to octets (CryptStringToBinaryA) for base64.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace platform::crypt {

inline constexpr DWORD CRYPT_STRING_BASE64 = 0x00000001;
// With CRYPT_STRING_BASE64: no blanks or line ends may appear in the text.
inline constexpr DWORD CRYPT_STRING_STRICT = 0x20000000;

// The octets of base64 `text` (RFC 4648's alphabet; "=" pads the last group
// only; the text's length without blanks a multiple of 4). Spaces, tabs, CR
// and LF are skipped unless CRYPT_STRING_STRICT is given. None, with
// ERROR_INVALID_DATA in the last error, for any other text or flags, and with
// ERROR_MORE_DATA when the octets would be more than `max_size`.
std::optional<Bytes> CryptStringToBinary(std::string_view text, DWORD flags,
                                         std::size_t max_size = SIZE_MAX);

}  // namespace platform::crypt
