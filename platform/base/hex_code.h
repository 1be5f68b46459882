// A code (a result code, a platform error code) as it is shown in messages
// and logs: eight upper-case hexadecimal digits, "8000FFFF".
#pragma once

#include <cstdint>
#include <string>

namespace platform::base {

std::string HexCode(std::uint32_t code);

}  // namespace platform::base
