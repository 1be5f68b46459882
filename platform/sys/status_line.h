// One line at the foot of standard error that tells how a long call is
// going, redrawn in place. Whatever else the process writes to standard
// error goes through WriteStandardError, above the line; while a dialog asks
// on the terminal (a StatusLinePause lives) the line is not drawn, so that it
// never stands in the way of a question or of what is typed.
#pragma once

#include <string_view>

namespace platform::sys {

// Draws the line, or draws it again with `text`; nothing while paused. The
// caller decides whether standard error is a terminal worth drawing on.
void DrawStatusLine(std::string_view text);
// Wipes the line if it is drawn.
void ClearStatusLine();
// Writes `text` (whole lines) to standard error, the status line wiped
// before and drawn again after.
void WriteStandardError(std::string_view text);

// While one lives, the status line is wiped and not drawn.
class StatusLinePause {
 public:
  StatusLinePause();
  ~StatusLinePause();
  StatusLinePause(const StatusLinePause&) = delete;
  StatusLinePause& operator=(const StatusLinePause&) = delete;
};

}  // namespace platform::sys
