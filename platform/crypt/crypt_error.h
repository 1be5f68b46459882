// The failure type of the cryptography services and the checked-call helper
// for OpenSSL. Inside this folder a failure is thrown as a `CryptError`
// carrying the Windows code and, for a failed OpenSSL call, the function's
// name, OpenSSL's error code and its reason; each public entry point turns
// it into the thread's last error and its reason with `ReportingFailures`.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "platform/base/error_codes.h"
#include "platform/base/windows_types.h"
#include "platform/sys/last_error.h"

namespace platform::crypt {

class CryptError : public std::exception {
 public:
  // A failure with a Windows code and no native call behind it.
  explicit CryptError(HRESULT code) : CryptError(code, "", 0) {}
  // `reason` is the native library's text for `native_code`, if it has one.
  CryptError(HRESULT code, std::string function, unsigned long native_code,
             std::string reason = {});

  const char* what() const noexcept override { return m_text.c_str(); }
  HRESULT Code() const { return m_code; }
  // The OpenSSL (or POSIX) function that failed; empty when none did.
  const std::string& Function() const { return m_function; }
  // OpenSSL's packed error code (ERR_get_error) or errno; 0 when none.
  unsigned long NativeCode() const { return m_native_code; }
  // The failed function and the native library's text ("d2i_X509: wrong
  // tag"), the function alone without a text; empty when no call failed.
  const std::string& Reason() const { return m_reason; }

 private:
  HRESULT m_code;
  std::string m_function;
  unsigned long m_native_code;
  std::string m_reason;
  std::string m_text;
};

// Throws the CryptError for a failed OpenSSL call: takes OpenSSL's earliest
// queued error and clears the queue.
[[noreturn]] void ThrowOpenSslFailure(const char* function, HRESULT code);

// Throws the CryptError for a failed POSIX call: the Windows code of errno
// (a Win32 error, as the platform's store and file functions leave it).
[[noreturn]] void ThrowErrnoFailure(const char* function);

// The result of an OpenSSL call that returns a pointer: throws when it is
// null. `code` is the Windows code the failure stands for.
template <typename T>
T* Checked(T* result, const char* function, HRESULT code = NTE_FAIL) {
  if (result == nullptr) ThrowOpenSslFailure(function, code);
  return result;
}

// An OpenSSL call that returns 1 on success: throws on anything else.
inline void CheckedOne(int result, const char* function, HRESULT code = NTE_FAIL) {
  if (result != 1) ThrowOpenSslFailure(function, code);
}

// Runs `body` and returns what it returns; any exception sets the thread's
// last error and gives `failed` instead, so that nothing leaves an exported
// function: a CryptError its code and reason, an exhausted heap
// E_OUTOFMEMORY, anything else E_UNEXPECTED with what it says.
template <typename Result, typename Body>
Result ReportingFailures(Result failed, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const CryptError& error) {
    platform::sys::SetLastErrorWithReason(static_cast<DWORD>(error.Code()), error.Reason());
  } catch (const std::bad_alloc&) {
    SetLastError(static_cast<DWORD>(E_OUTOFMEMORY));
  } catch (const std::exception& error) {
    platform::sys::SetLastErrorWithReason(static_cast<DWORD>(E_UNEXPECTED), error.what());
  } catch (...) {
    SetLastError(static_cast<DWORD>(E_UNEXPECTED));
  }
  return failed;
}

}  // namespace platform::crypt
