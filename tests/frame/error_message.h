// The message of the error that a call raises, for tests that check the
// exact texts of the library's error classes.
#pragma once

#include <string>

namespace varnock::testing {

// The Message() of the `Error` that `call` raises; "<nothing raised>" when
// it returns. Another error class passes through.
template <typename Error, typename Call>
std::string MessageOf(Call call) {
  try {
    call();
  } catch (const Error& error) {
    return error.Message();
  }
  return "<nothing raised>";
}

}  // namespace varnock::testing
