// Codes as eight hexadecimal digits.
#include "platform/base/hex_code.h"

#include <cstdio>

namespace platform::base {

std::string HexCode(std::uint32_t code) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(code));
  return digits;
}

}  // namespace platform::base
