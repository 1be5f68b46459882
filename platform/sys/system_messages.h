// The system's message texts for Windows codes, as FormatMessage would give
// them, and the run-time library's forms built on them.
#pragma once

#include <optional>
#include <string>

#include "platform/base/windows_types.h"

namespace platform::sys {

// The system text for a Win32 error or an HRESULT, without the trailing
// CR LF; nothing when the system has no text for the code.
std::optional<std::string> SystemMessage(DWORD code);

// The run-time library's SysErrorMessage: the system text with trailing
// blanks, control characters and full stops removed; "" when there is none.
std::string SysErrorMessage(DWORD code);

}  // namespace platform::sys
