// The answers of the enrollment members to failures of every kind: a
// message when the error has one, else a fixed text with its code.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "enroll/enrollment.h"
#include "frame/errors.h"
#include "platform/base/error_codes.h"

namespace varnock {
namespace {

// One row: the work to run and the exact answer expected. The label in why just names the row when
// a comparison fails.
struct FailureCase {
  const char* why;
  std::function<std::string()> work;
  std::string answer;
};

TEST(AnswerEveryFailure, EveryFailureIsAnsweredAndNeverWithTheEmptyText) {
  const FailureCase cases[] = {
      {"completed", [] { return std::string("request"); }, "request"},
      {"with a message", []() -> std::string { throw Exception("Нет ключа"); }, "Нет ключа"},
      {"without a message", []() -> std::string { throw Exception(""); },
       "Операция прервана ошибкой без описания, код 8000FFFF."},
      {"a server's, without a description",
       []() -> std::string {
         // The message is emptied again after construction, so the row has none whatever the
         // constructor made of its arguments. The code must then be the error's own, 80091234, and
         // not the general 8000FFFF that errors without a code get.
         EOleException error("", MakeHresult(0x80091234), "server", "", 0);
         error.SetMessage("");
         throw error;
       },
       "Операция прервана ошибкой без описания, код 80091234."},
      {"no error of the library", []() -> std::string { throw std::runtime_error("x"); },
       "Операция прервана ошибкой без описания, код 8000FFFF."},
      {"memory", []() -> std::string { throw std::bad_alloc(); },
       "Операция прервана ошибкой без описания, код 8007000E."},
  };
  for (const FailureCase& failure : cases) {
    // An exception that escaped AnswerEveryFailure would end the test here, so each row also
    // checks that nothing is thrown on to the caller.
    EXPECT_EQ(AnswerEveryFailure(failure.work), failure.answer) << failure.why;
  }
}

}  // namespace
}  // namespace varnock
