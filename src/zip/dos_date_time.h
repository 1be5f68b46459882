// Date-time values of the run-time library (days since 1899-12-30, the time
// of day as the fraction) and the DOS date and time words of ZIP records.
#pragma once

#include <cstdint>

namespace varnock {

using TDateTime = double;

struct TDosDateTime {
  std::uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  std::uint16_t time = 0;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
};

// The date-time of DOS words; a field out of range gives 0 (1899-12-30).
TDateTime DosDateTimeToDateTime(TDosDateTime dos);
// The DOS words of a date-time, seconds rounded down to even; dates before
// 1980 give 1980-01-01 00:00, as DOS cannot hold them.
TDosDateTime DateTimeToDosDateTime(TDateTime value);
// The local date-time of a time in seconds since the Unix epoch.
TDateTime UnixTimeToLocalDateTime(std::int64_t seconds);
// The current local date-time.
TDateTime NowLocal();

}  // namespace varnock
