// The thread's last error: every platform call that fails leaves its Windows
// code here, as the product reads it to print or to map to a message, and,
// when the failing layer knew more than the code, the reason beside it.
#pragma once

#include <string>

#include "platform/base/windows_types.h"

extern "C" {
DWORD GetLastError();
void SetLastError(DWORD code);
}

namespace platform::sys {

// Sets the last error and the reason behind it: the native call that failed
// and its own text ("PKCS12_verify_mac: mac verify failure").
void SetLastErrorWithReason(DWORD code, std::string reason);
// The reason behind the last error; "" when the last failure gave only its
// code (SetLastError clears the reason).
const std::string& LastErrorReason();

// The Windows code for an errno value. The one map from errno to Windows
// codes; everything that fails on a POSIX call reports through it.
DWORD Win32ErrorFromErrno(int error);

// Sets the last error from errno and returns false, for `return Fail();`.
bool FailWithErrno();

}  // namespace platform::sys
