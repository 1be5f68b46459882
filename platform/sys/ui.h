// The user interface of this platform: message boxes and the certificate
// selection dialog, through one backend chosen by VARNOCK_UI:
//   none           no window: a message box writes its text to standard error
//                  and answers its default button; a selection is cancelled
//   tty            prompts on the terminal
//   zenity         desktop dialogs when a display is there
//   script:<file>  for tests: each question takes the next line of the file
//                  (a message box: "ok", "cancel", "yes", "no"; anything else
//                  or no line: the default button; a selection: the number
//                  of the certificate counted from 1; anything else or no
//                  line: cancel) and what was shown goes to "<file>.log"
// A progress dialog (ProgressDialog below) is drawn by the same backend.
// Without the variable (or with another value): zenity with a display
// (DISPLAY or WAYLAND_DISPLAY) when the program is there, tty when standard
// input and standard error are terminals, else none. zenity falls back the
// same way when the program is missing; falling back to none, a selection
// then says on standard error and in the diagnostic log that no dialog
// program was found. platform/sys/internal/ui_backend.h holds the
// backends for the platform's own dialogs.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/windows_types.h"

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

// The shell's progress dialog as the wait window uses it: a title and one
// line over a moving bar, without time estimate, minimise or cancel button
// (PROGDLG_NOTIME | PROGDLG_NOMINIMIZE | PROGDLG_MARQUEEPROGRESS |
// PROGDLG_NOCANCEL). It runs on its own from Start until Stop, which may be
// called from any thread; the window is gone when Stop returns. Drawn by
// the backend: a spinner line on the terminal, a zenity progress window, a
// "progress:" line in the script's log, nothing for none.
class ProgressDialog {
 public:
  // A backend's window while it is shown: gone when destroyed.
  class Shown {
   public:
    virtual ~Shown() = default;
  };
  // StartProgressDialog: shows the window and returns at once.
  static ProgressDialog Start(std::string_view title, std::string_view line);
  ProgressDialog(ProgressDialog&&) noexcept;
  ProgressDialog& operator=(ProgressDialog&&) = delete;
  ~ProgressDialog();

  // StopProgressDialog; a second call does nothing.
  void Stop();

 private:
  explicit ProgressDialog(std::unique_ptr<Shown> shown);
  struct State;
  std::unique_ptr<State> m_state;
};

// MessageBox with no owner window; returns the button chosen.
int MessageBox(std::string_view text, std::string_view caption, UINT flags);

// One certificate as the selection dialog lists it.
struct CertificateChoice {
  std::string subject;   // the subject's display name
  std::string issuer;    // the issuer's display name
  std::string valid_to;  // the end of validity, as text
};

// The certificate selection dialog (CryptUIDlgSelectCertificate) with no
// owner window: the title, the text above the list and the certificates in
// their order. The position of the certificate chosen, or none when the
// user cancels (or there is no certificate to choose).
std::optional<std::size_t> SelectCertificate(std::string_view title, std::string_view text,
                                             const std::vector<CertificateChoice>& choices);

}  // namespace platform::sys
