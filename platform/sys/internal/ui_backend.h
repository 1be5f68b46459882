// The backends behind platform/sys/ui.h: message boxes, the certificate
// selection and the progress window. Not for the product: it goes through
// ui.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/sys/ui.h"

namespace platform::sys::internal {

// One way of asking the user.
class UiBackend {
 public:
  virtual ~UiBackend() = default;
  // Shows a message box and returns the button chosen (IDOK ...).
  virtual int MessageBox(std::string_view text, std::string_view caption, UINT flags) = 0;
  // Shows the certificate selection and returns the position chosen, or
  // none when cancelled.
  virtual std::optional<std::size_t> SelectCertificate(
      std::string_view title, std::string_view text,
      const std::vector<CertificateChoice>& choices) = 0;
  // Shows a progress window, which is gone when the result is destroyed.
  virtual std::unique_ptr<ProgressDialog::Shown> ShowProgress(std::string_view title,
                                                              std::string_view line) = 0;
};

// The backend VARNOCK_UI names, or the default for this session (see ui.h).
// The one place that chooses; read again on every call.
std::unique_ptr<UiBackend> SelectUiBackend();

// `unshown`, when given, says why no dialog could be shown where one was
// wanted; the backend says it (on standard error and in the diagnostic log)
// when it answers a certificate selection for the user.
std::unique_ptr<UiBackend> MakeNoneUi(std::string_view unshown = {});
std::unique_ptr<UiBackend> MakeScriptUi(std::string path);
std::unique_ptr<UiBackend> MakeTtyUi();
// Null when the zenity program is not on the PATH.
std::unique_ptr<UiBackend> MakeZenityUi();
// The backend of a terminal session without a desktop: tty when standard
// input and standard error are terminals, else none (with `unshown`).
std::unique_ptr<UiBackend> MakeTerminalOrNoneUi(std::string_view unshown = {});

// The buttons of a message box of `flags`, in their order on the box.
struct MessageBoxButtons {
  int first;
  int second;  // 0 when the box has one button
  int default_button;
};
MessageBoxButtons ButtonsOf(UINT flags);

// "ok", "cancel", "yes", "no" (any case, blanks around) as a button of
// `buttons`; the default button for any other word.
int ButtonFromWord(std::string_view word, const MessageBoxButtons& buttons);
// The word of a button: "ok", "cancel", "yes", "no".
std::string_view WordOfButton(int button);

// The position that a typed number (counted from 1, blanks around) names
// among `count` choices; none for anything else.
std::optional<std::size_t> ChoiceFromNumber(std::string_view typed, std::size_t count);
// One line of the selection list: "subject, issuer, valid to".
std::string ChoiceLine(const CertificateChoice& choice);

}  // namespace platform::sys::internal
