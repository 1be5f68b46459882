// The diagnostic log: VARNOCK_LOG names a file (appended to) or "stderr";
// unset, nothing is written and a check is all it costs. Each line is one
// write of its own, so lines of threads and processes never interleave, and
// no text can make a line of its own: what a line holds is escaped.
#pragma once

#include <string_view>

namespace platform::sys {

// Whether VARNOCK_LOG chose a destination (read once per process).
bool DiagnosticLogOn();

// Writes "time pid text" as one line when the log is on. In `text` a
// backslash is written "\\", a line feed, carriage return and tab "\n",
// "\r", "\t", any other control character (DEL included) and any octet that
// is not part of well-formed UTF-8 "\xNN" (two upper-case hex digits), so
// the line is UTF-8 text and reads back unambiguously.
void WriteDiagnosticLine(std::string_view text);

}  // namespace platform::sys
