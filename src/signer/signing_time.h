// The signing-time attribute value: the signing moment as UTCTime.
#pragma once

#include <ctime>

#include "signer/der_encoder.h"

namespace varnock {

// The UTCTime element (tag 0x17) of the moment, in UTC: YYMMDDhhmmssZ,
// fractions of a second dropped.
TBytes UtcTimeValue(std::time_t AMoment);

// UtcTimeValue of the current moment.
TBytes SigningTimeValue();

}  // namespace varnock
