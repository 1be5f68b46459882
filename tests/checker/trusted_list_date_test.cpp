// The trusted-list date parser: fields, conversion errors, impossible dates.
#include "checker/trusted_list_date.h"

#include <gtest/gtest.h>

namespace varnock {
namespace {

// Holds ParseTrustedListDateTime to its two outcomes: a number of milliseconds that can be ordered
// and subtracted, or an EConvertError whose exact text names the field or the part that failed.
TEST(TrustedListDate, ReadsTheFieldsInOrder) {
  EXPECT_LT(ParseTrustedListDateTime("2012-03-01T10:30:00"),
            ParseTrustedListDateTime("2012-03-01T10:30:01"));
  // Fields may have one digit, and the two moments are a second apart although the year, month and
  // day all change.
  EXPECT_LT(ParseTrustedListDateTime("2011-12-31T23:59:59"),
            ParseTrustedListDateTime("2012-1-1T0:0:0"));
  EXPECT_EQ(ParseTrustedListDateTime("2012-03-01T10:30:00") -
                ParseTrustedListDateTime("2012-02-28T10:30:00"),
            2 * 86400000LL);  // 2012 is a leap year
  EXPECT_LT(ParseTrustedListDateTime("2000-01-01T00:00:00"), LocalNow());
  EXPECT_GT(ParseTrustedListDateTime("9999-12-31T23:59:59"), LocalNow());
}

TEST(TrustedListDate, RaisesTheConversionErrors) {
  // A missing field is read as empty text, hence the '' for a date without a time; a field that is
  // a number but out of range gets the encode message instead.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"2012-03-01T00:00:00Z", "'00Z' is not a valid integer value"},
      {"2012-03-01T00:00:00.5", "'00.5' is not a valid integer value"},
      {"2012-03-01", "'' is not a valid integer value"},
      {"2012-03T10:00:00", "'' is not a valid integer value"},
      {" 2012-03-01T00:00:00", "' 2012' is not a valid integer value"},
      {"2012-13-01T00:00:00", "Invalid argument to date encode"},
      {"2011-02-29T00:00:00", "Invalid argument to date encode"},
      {"2012-03-01T25:00:00", "Invalid argument to time encode"},
      {"2012-03-01T10:60:00", "Invalid argument to time encode"},
  };
  for (const auto& entry : cases) {
    try {
      ParseTrustedListDateTime(entry.text);
      // Reached only when nothing was raised, so that a text wrongly accepted does not pass
      // unnoticed.
      ADD_FAILURE() << entry.text << " parsed";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), entry.message) << entry.text;
    }
  }
}

}  // namespace
}  // namespace varnock
