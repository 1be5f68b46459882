// The run-time library's input/output error: a file or folder operation that
// failed, with the system's error code and the library's text for it.
#pragma once

#include <string>

#include "frame/errors.h"
#include "platform/ole/types.h"

namespace varnock {

class EInOutError : public Exception {
 public:
  EInOutError(std::string message, DWORD error_code)
      : Exception(std::move(message)), m_error_code(error_code) {}
  DWORD ErrorCode() const { return m_error_code; }

 private:
  DWORD m_error_code;
};

// The run-time library's text for a system error code: "File not found" (2),
// "Invalid filename" (3), "Too many open files" (4), "File access denied"
// (5), and "I/O error %d" with the code for every other one.
std::string InOutErrorMessage(DWORD code);

// Raises EInOutError for the thread's last error.
[[noreturn]] void RaiseLastInOutError();

}  // namespace varnock
