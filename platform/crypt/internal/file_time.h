// FileTime back to the POSIX time OpenSSL compares with.
#pragma once

#include <ctime>

#include "platform/crypt/certificate.h"

namespace platform::crypt::internal {

// The POSIX time (seconds since 1970-01-01 UTC) of a FileTime.
constexpr std::time_t UnixTimeOf(FileTime time) {
  return static_cast<std::time_t>(time / 10000000ULL) - 11644473600LL;
}

}  // namespace platform::crypt::internal
