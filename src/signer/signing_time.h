// The signing-time attribute value: the signing moment as UTCTime.
#pragma once

#include <ctime>

#include "platform/crypt/certificate.h"

namespace varnock {

// The UTCTime element (tag 0x17) of the moment, in UTC: YYMMDDhhmmssZ,
// fractions of a second dropped.
platform::crypt::Bytes UtcTimeValue(std::time_t AMoment);

// UtcTimeValue of the current moment.
platform::crypt::Bytes SigningTimeValue();

}  // namespace varnock
