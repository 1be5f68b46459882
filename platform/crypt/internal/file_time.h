// FileTime back to the POSIX time OpenSSL compares with.
#pragma once

#include <openssl/asn1.h>

#include <cstdint>
#include <ctime>
#include <span>

#include "platform/crypt/certificate.h"

namespace platform::crypt::internal {

// The POSIX time (seconds since 1970-01-01 UTC) of a FileTime.
constexpr std::time_t UnixTimeOf(FileTime time) {
  return static_cast<std::time_t>(time / 10000000ULL) - 11644473600LL;
}

// The FileTime of OpenSSL's time. Throws CryptError (CRYPT_E_ASN1_BADTAG)
// when there is none or it is not a time.
FileTime FileTimeOf(const ASN1_TIME* time);

// The FileTime of an encoded Time (UTCTime or GeneralizedTime, tag, length
// and content). Throws CryptError (CRYPT_E_ASN1_BADTAG) when it is not one.
FileTime FileTimeOfEncodedTime(std::span<const std::uint8_t> encoded);

}  // namespace platform::crypt::internal
