// The diagnostic log: VARNOCK_LOG names a file (appended to) or "stderr";
// unset, nothing is written and a check is all it costs. Each line is one
// write of its own, so lines of threads and processes never interleave.
#pragma once

#include <string_view>

namespace platform::sys {

// Whether VARNOCK_LOG chose a destination (read once per process).
bool DiagnosticLogOn();

// Writes "time pid text" as one line when the log is on.
void WriteDiagnosticLine(std::string_view text);

}  // namespace platform::sys
