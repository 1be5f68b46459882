// MessageBox and the choice of the user-interface backend by VARNOCK_UI.
#include "platform/sys/ui.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/base/ascii.h"
#include "platform/sys/internal/ui_backend.h"

namespace platform::sys {
namespace internal {
namespace {

constexpr std::string_view kScriptPrefix = "script:";
// zenity is only suggested by the package, so it may well be missing.
constexpr std::string_view kNoDialogProgram =
    "no dialog program found (zenity); install the package zenity, or set VARNOCK_UI=tty";

bool HasDisplay() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

std::unique_ptr<UiBackend> MakeTerminalOrNoneUi(std::string_view unshown) {
  if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) return MakeTtyUi();
  return MakeNoneUi(unshown);
}

std::unique_ptr<UiBackend> SelectUiBackend() {
  const char* variable = std::getenv("VARNOCK_UI");
  const std::string_view choice = variable == nullptr ? std::string_view() : variable;
  if (choice == "none") return MakeNoneUi();
  if (choice.starts_with(kScriptPrefix)) {
    return MakeScriptUi(std::string(choice.substr(kScriptPrefix.size())));
  }
  if (choice == "tty") return MakeTtyUi();
  if (choice == "zenity" || HasDisplay()) {
    if (auto zenity = MakeZenityUi()) return zenity;
    return MakeTerminalOrNoneUi(kNoDialogProgram);
  }
  return MakeTerminalOrNoneUi();
}

MessageBoxButtons ButtonsOf(UINT flags) {
  MessageBoxButtons buttons{IDOK, 0, IDOK};
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      buttons = {IDOK, IDCANCEL, IDOK};
      break;
    case MB_YESNO:
      buttons = {IDYES, IDNO, IDYES};
      break;
    default:
      break;
  }
  if ((flags & MB_DEFBUTTON2) != 0 && buttons.second != 0) buttons.default_button = buttons.second;
  return buttons;
}

int ButtonFromWord(std::string_view word, const MessageBoxButtons& buttons) {
  while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
  while (!word.empty() && (word.back() == ' ' || word.back() == '\t' || word.back() == '\r')) {
    word.remove_suffix(1);
  }
  const std::string lower = base::AsciiLowercase(word);
  for (int button : {buttons.first, buttons.second}) {
    if (button != 0 && lower == WordOfButton(button)) return button;
  }
  return buttons.default_button;
}

std::string_view WordOfButton(int button) {
  switch (button) {
    case IDOK:
      return "ok";
    case IDCANCEL:
      return "cancel";
    case IDYES:
      return "yes";
    case IDNO:
      return "no";
    default:
      return "";
  }
}

std::optional<std::size_t> ChoiceFromNumber(std::string_view typed, std::size_t count) {
  const std::size_t start = typed.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = typed.find_last_not_of(" \t\r");
  typed = typed.substr(start, end - start + 1);
  std::size_t number = 0;
  for (const char c : typed) {
    if (c < '0' || c > '9' || number > count) return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  if (number == 0 || number > count) return std::nullopt;
  return number - 1;
}

std::string ChoiceLine(const CertificateChoice& choice) {
  return choice.subject + ", " + choice.issuer + ", " + choice.valid_to;
}

}  // namespace internal

std::optional<std::size_t> SelectCertificate(std::string_view title, std::string_view text,
                                             const std::vector<CertificateChoice>& choices) {
  return internal::SelectUiBackend()->SelectCertificate(title, text, choices);
}

struct ProgressDialog::State {
  std::mutex mutex;
  std::unique_ptr<Shown> shown;
};

ProgressDialog::ProgressDialog(std::unique_ptr<Shown> shown) : m_state(std::make_unique<State>()) {
  m_state->shown = std::move(shown);
}
ProgressDialog::ProgressDialog(ProgressDialog&&) noexcept = default;
ProgressDialog::~ProgressDialog() {
  Stop();
}

ProgressDialog ProgressDialog::Start(std::string_view title, std::string_view line) {
  return ProgressDialog(internal::SelectUiBackend()->ShowProgress(title, line));
}

void ProgressDialog::Stop() {
  if (!m_state) return;
  std::unique_ptr<Shown> shown;
  {
    std::lock_guard lock(m_state->mutex);
    shown = std::move(m_state->shown);
  }
}

int MessageBox(std::string_view text, std::string_view caption, UINT flags) {
  return internal::SelectUiBackend()->MessageBox(text, caption, flags);
}

}  // namespace platform::sys
