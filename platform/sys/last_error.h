// The thread's last error: every platform call that fails leaves its Windows
// code here, as the product reads it to print or to map to a message.
#pragma once

#include "platform/base/windows_types.h"

extern "C" {
DWORD GetLastError();
void SetLastError(DWORD code);
}

namespace platform::sys {

// The Windows code for an errno value. The one map from errno to Windows
// codes; everything that fails on a POSIX call reports through it.
DWORD Win32ErrorFromErrno(int error);

// Sets the last error from errno and returns false, for `return Fail();`.
bool FailWithErrno();

}  // namespace platform::sys
