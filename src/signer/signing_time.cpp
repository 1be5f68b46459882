// The signing time: the clock's moment in UTC, whatever the local zone and
// its daylight saving, so that the attribute names the true moment.
#include "signer/signing_time.h"

#include <cstdio>
#include <string_view>

#include "platform/crypt/der_writer.h"

namespace varnock {

platform::crypt::Bytes UtcTimeValue(std::time_t AMoment) {
  std::tm utc{};
  gmtime_r(&AMoment, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", (utc.tm_year + 1900) % 100,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  const std::string_view content(text, 13);
  return platform::crypt::DerElementOf(
      0x17, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

platform::crypt::Bytes SigningTimeValue() {
  return UtcTimeValue(std::time(nullptr));
}

}  // namespace varnock
