// The trusted-list date parser and the local clock.
#include "checker/trusted_list_date.h"

#include <sys/time.h>

#include <ctime>
#include <limits>

namespace varnock {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;

// Delphi's StrToInt on a field: an optional sign and decimal digits only.
std::int32_t FieldValue(const std::string& AField) {
  const auto fail = [&]() -> std::int32_t {
    throw EConvertError("'" + AField + "' is not a valid integer value");
  };
  std::size_t at = 0;
  bool negative = false;
  if (at < AField.size() && (AField[at] == '-' || AField[at] == '+'))
    negative = AField[at++] == '-';
  if (at == AField.size()) return fail();
  std::int64_t value = 0;
  for (; at < AField.size(); ++at) {
    if (AField[at] < '0' || AField[at] > '9') return fail();
    value = value * 10 + (AField[at] - '0');
    if (value > std::numeric_limits<std::int32_t>::max() + std::int64_t{negative}) return fail();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

// The text before the first `separator`, removed from `rest` with the
// separator; all of `rest` when there is none.
std::string TakeField(std::string& rest, char separator) {
  const std::size_t at = rest.find(separator);
  std::string field = rest.substr(0, at);
  rest = at == std::string::npos ? std::string() : rest.substr(at + 1);
  return field;
}

bool IsLeapYear(std::int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 0001-01-01 to the date (proleptic Gregorian).
std::int64_t DaysBefore(std::int32_t year, std::int32_t month, std::int32_t day) {
  static constexpr int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const std::int64_t y = year - 1;
  std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[month - 1] + day - 1;
  if (month > 2 && IsLeapYear(year)) ++days;
  return days;
}

TLocalDateTime EncodeDateTime(std::int32_t year, std::int32_t month, std::int32_t day,
                              std::int32_t hour, std::int32_t minute, std::int32_t second,
                              std::int32_t millisecond) {
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0)) {
    throw EConvertError("Invalid argument to date encode");
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    throw EConvertError("Invalid argument to time encode");
  }
  return DaysBefore(year, month, day) * kMillisecondsPerDay +
         ((hour * 60 + minute) * 60 + second) * std::int64_t{1000} + millisecond;
}

}  // namespace

TLocalDateTime ParseTrustedListDateTime(const std::string& AText) {
  std::string time = AText;
  std::string date = TakeField(time, 'T');
  // Converted in reading order, so the first bad field is the one named.
  const std::int32_t year = FieldValue(TakeField(date, '-'));
  const std::int32_t month = FieldValue(TakeField(date, '-'));
  const std::int32_t day = FieldValue(date);
  const std::int32_t hour = FieldValue(TakeField(time, ':'));
  const std::int32_t minute = FieldValue(TakeField(time, ':'));
  const std::int32_t second = FieldValue(time);
  return EncodeDateTime(year, month, day, hour, minute, second, 0);
}

TLocalDateTime LocalNow() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                        static_cast<std::int32_t>(now.tv_usec / 1000));
}

}  // namespace varnock
