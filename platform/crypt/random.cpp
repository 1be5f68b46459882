// CryptGenRandom over RAND_bytes.
#include "platform/crypt/random.h"

#include <openssl/rand.h>

#include "platform/crypt/crypt_error.h"

namespace platform::crypt {

bool GenRandom(std::span<std::uint8_t> buffer) {
  return ReportingFailures(false, [&] {
    CheckedOne(RAND_bytes(buffer.data(), static_cast<int>(buffer.size())), "RAND_bytes");
    return true;
  });
}

}  // namespace platform::crypt
