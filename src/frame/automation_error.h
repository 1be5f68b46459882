// Errors across the automation boundary, both ways: what leaves a method
// becomes a failure code with error information for the host, and a failed
// call of another automation interface becomes an error again.
#pragma once

#include <exception>
#include <string_view>

#include "platform/ole/interfaces.h"

namespace varnock {

// Where the error information of a failed method comes from.
struct ErrorOrigin {
  IID interface_id;            // the class's dual interface
  std::string_view source;     // the ProgID, "Varnock.helper"
  std::string_view help_file;  // the server's help file ("")
};

// The automation error conversion: installs error information for the thread
// (interface, source, help file; description and help context of an
// Exception) and returns E_UNEXPECTED, or the failure code of an EOleSysError
// when that is negative; std::bad_alloc gives E_OUTOFMEMORY with the system's
// text for it. When no error information can be created, the code alone.
HRESULT ConvertToAutomationError(const std::exception_ptr& error,
                                 const ErrorOrigin& origin) noexcept;

// Raises EOleSysError with `result` (and the system's text for it) when it is
// a failure.
void OleCheck(HRESULT result);

// The check of a call through one of the library's own interfaces: a failure
// is raised as EOleException with the thread's error information (all empty
// when there is none) and the call's result as its code.
void CheckNestedCall(HRESULT result);

}  // namespace varnock
