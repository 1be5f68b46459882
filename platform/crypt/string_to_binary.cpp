// Base64 decoding as the platform's CryptStringToBinaryA does it.
#include "platform/crypt/string_to_binary.h"

#include <cstdint>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"

namespace platform::crypt {
namespace {

// The 6-bit value of an alphabet character; -1 for any other.
int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::optional<Bytes> Failure(DWORD code) {
  SetLastError(code);
  return std::nullopt;
}

}  // namespace

// Decodes in one pass: each character shifts six bits into `group`, and every fourth one empties
// it as three octets. A failure at any point drops the octets decoded so far.
std::optional<Bytes> CryptStringToBinary(std::string_view text, DWORD flags, std::size_t max_size) {
  if ((flags & ~CRYPT_STRING_STRICT) != CRYPT_STRING_BASE64) return Failure(ERROR_INVALID_DATA);
  const bool strict = (flags & CRYPT_STRING_STRICT) != 0;
  Bytes octets;
  std::uint32_t group = 0;
  int in_group = 0;
  int padding = 0;
  // Counts padding but not blanks, as the check for a multiple of 4 after the loop needs.
  std::size_t characters = 0;
  for (const char c : text) {
    if (IsBlank(c)) {
      if (strict) return Failure(ERROR_INVALID_DATA);
      continue;
    }
    ++characters;
    if (c == '=') {
      // Padding only ends the last group: at most two, after two characters.
      if (++padding > 2 || in_group + padding > 4 || in_group < 2) {
        return Failure(ERROR_INVALID_DATA);
      }
      continue;
    }
    const int sextet = SextetOf(c);
    if (sextet < 0 || padding > 0) return Failure(ERROR_INVALID_DATA);
    group = (group << 6) | static_cast<std::uint32_t>(sextet);
    if (++in_group == 4) {
      // Checked before the octets are added, so the result never grows past `max_size`.
      if (octets.size() + 3 > max_size) return Failure(ERROR_MORE_DATA);
      // The casts keep the low eight bits of each shift: "TWFu" makes the group 0x4D616E, which
      // gives 4D, 61 and 6E.
      octets.push_back(static_cast<std::uint8_t>(group >> 16));
      octets.push_back(static_cast<std::uint8_t>(group >> 8));
      octets.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      in_group = 0;
    }
  }
  // Without padding, a multiple of 4 also means that no partial group is left over.
  if (characters == 0 || characters % 4 != 0) return Failure(ERROR_INVALID_DATA);
  if (padding > 0) {
    // The last group holds 2 or 3 characters: 1 or 2 octets.
    const int kept = in_group - 1;
    if (octets.size() + static_cast<std::size_t>(kept) > max_size) return Failure(ERROR_MORE_DATA);
    // Moves the bits to where a full group would have them, so the same shifts apply. "QQ==" holds
    // 0x410 after two characters; shifted by 12 it is 0x410000, and the one octet kept is 41.
    group <<= 6 * (4 - in_group);
    octets.push_back(static_cast<std::uint8_t>(group >> 16));
    if (kept == 2) octets.push_back(static_cast<std::uint8_t>(group >> 8));
  }
  return octets;
}

}  // namespace platform::crypt
