// The run-time library's input/output errors and their texts.
#include "frame/io_errors.h"

#include <gtest/gtest.h>

#include "platform/sys/last_error.h"

namespace {

TEST(InOutError, TakesItsTextFromTheLastError) {
  const struct {
    DWORD code;
    const char* message;
    const char* reason;
  } cases[] = {
      {2, "File not found", "ERROR_FILE_NOT_FOUND"},
      {3, "Invalid filename", "ERROR_PATH_NOT_FOUND"},
      {4, "Too many open files", "ERROR_TOO_MANY_OPEN_FILES"},
      {5, "File access denied", "ERROR_ACCESS_DENIED"},
      {183, "I/O error 183", "ERROR_ALREADY_EXISTS has no text of its own"},
      {32, "I/O error 32", "ERROR_SHARING_VIOLATION"},
      {0, "I/O error 0", "no error at all"},
  };
  for (const auto& c : cases) {
    SetLastError(c.code);
    try {
      varnock::RaiseLastInOutError();
      ADD_FAILURE() << c.reason << ": nothing raised";
    } catch (const varnock::EInOutError& error) {
      EXPECT_EQ(error.Message(), c.message) << c.reason;
      EXPECT_EQ(error.ErrorCode(), c.code) << c.reason;
    }
  }
}

}  // namespace
