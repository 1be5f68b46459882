// The date and time texts of trusted lists ("2012-03-01T10:30:00", read as
// a local date and time without a zone) and the local clock they are
// compared with.
#pragma once

#include <cstdint>
#include <string>

#include "frame/errors.h"

namespace varnock {

// The run-time library's conversion error.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A local date and time as milliseconds since 0001-01-01 00:00:00.000 on
// the wall clock; comparable, no zone applied.
using TLocalDateTime = std::int64_t;

// Year, month and day before the first "T", split at "-"; hour, minute and
// second after it, split at ":". Raises EConvertError "'%s' is not a valid
// integer value" for a field that is not a signed decimal integer (so a
// trailing "Z" or a fraction fails), and "Invalid argument to date encode" /
// "Invalid argument to time encode" for an impossible date or time.
TLocalDateTime ParseTrustedListDateTime(const std::string& AText);

// The local clock now.
TLocalDateTime LocalNow();

}  // namespace varnock
