// The user interface of this platform: message boxes and, later, dialogs,
// through one backend chosen by VARNOCK_UI:
//   none           no window: a message box writes its text to standard error
//                  and answers its default button; a selection is cancelled
//   tty            prompts on the terminal
//   zenity         desktop dialogs when a display is there
//   script:<file>  for tests: each question takes the next line of the file
//                  ("ok", "cancel", "yes", "no"; anything else or no line: the
//                  default button) and what was shown goes to "<file>.log"
// Without the variable (or with another value): zenity with a display
// (DISPLAY or WAYLAND_DISPLAY) when the program is there, tty when standard
// input and standard error are terminals, else none. zenity falls back the
// same way when the program is missing. platform/sys/internal/ui_backend.h holds the
// backends for the platform's own dialogs.
#pragma once

#include <string_view>

#include "platform/ole/types.h"

namespace platform::sys {

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// MessageBox with no owner window; returns the button chosen.
int MessageBox(std::string_view text, std::string_view caption, UINT flags);

}  // namespace platform::sys
