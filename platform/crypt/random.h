// The platform's random generator (CryptGenRandom) over OpenSSL's.
#pragma once

#include <cstdint>
#include <span>

namespace platform::crypt {

// Fills the buffer with random octets. False, with NTE_FAIL in the last
// error, when the generator cannot give them.
bool GenRandom(std::span<std::uint8_t> buffer);

}  // namespace platform::crypt
