// Conversions between date-time values, DOS date and time words and the
// system's clock.
#include "zip/dos_date_time.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace varnock {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Days from 1899-12-30 (date-time 0) to 1970-01-01.
constexpr std::int64_t kUnixEpochDay = 25569;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

TDateTime FromCivil(const std::tm& civil) {
  const std::int64_t days =
      DaysFromCivil(civil.tm_year + 1900, static_cast<unsigned>(civil.tm_mon + 1),
                    static_cast<unsigned>(civil.tm_mday));
  const double seconds = civil.tm_hour * 3600.0 + civil.tm_min * 60.0 + civil.tm_sec;
  return static_cast<double>(days + kUnixEpochDay) + seconds / kSecondsPerDay;
}

}  // namespace

TDateTime DosDateTimeToDateTime(TDosDateTime dos) {
  std::tm civil{};
  civil.tm_year = 80 + (dos.date >> 9);
  civil.tm_mon = ((dos.date >> 5) & 0x0F) - 1;
  civil.tm_mday = dos.date & 0x1F;
  civil.tm_hour = dos.time >> 11;
  civil.tm_min = (dos.time >> 5) & 0x3F;
  civil.tm_sec = (dos.time & 0x1F) * 2;
  if (civil.tm_mon < 0 || civil.tm_mon > 11 || civil.tm_mday < 1 || civil.tm_hour > 23 ||
      civil.tm_min > 59 || civil.tm_sec > 59) {
    return 0;
  }
  return FromCivil(civil);
}

TDosDateTime DateTimeToDosDateTime(TDateTime value) {
  const auto total_seconds = static_cast<std::int64_t>(std::floor(value * kSecondsPerDay + 0.5));
  const std::time_t unix_seconds = total_seconds - kUnixEpochDay * 86400;
  std::tm civil{};
  gmtime_r(&unix_seconds, &civil);
  if (civil.tm_year < 80) return {static_cast<std::uint16_t>((1 << 5) | 1), 0};
  const int year = civil.tm_year - 80 > 127 ? 127 : civil.tm_year - 80;
  TDosDateTime dos;
  dos.date = static_cast<std::uint16_t>((year << 9) | ((civil.tm_mon + 1) << 5) | civil.tm_mday);
  dos.time =
      static_cast<std::uint16_t>((civil.tm_hour << 11) | (civil.tm_min << 5) | (civil.tm_sec / 2));
  return dos;
}

TDateTime UnixTimeToLocalDateTime(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm civil{};
  localtime_r(&time, &civil);
  return FromCivil(civil);
}

TDateTime NowLocal() {
  const auto now = std::chrono::system_clock::now();
  return UnixTimeToLocalDateTime(
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

}  // namespace varnock
