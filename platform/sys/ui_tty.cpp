// The user-interface backend of a terminal: questions are asked on
// /dev/tty, so that they reach the user even when standard input and output
// are redirected.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/ascii.h"
#include "platform/sys/descriptor.h"
#include "platform/sys/internal/ui_backend.h"
#include "platform/sys/status_line.h"

namespace platform::sys::internal {
namespace {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// One line from the terminal, without its end; false at the end of input.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  for (;;) {
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return !line.empty();
    if (c == '\n') return true;
    line.push_back(c);
  }
}

std::string Capitalised(std::string_view word) {
  std::string text(word);
  if (!text.empty()) text[0] = base::AsciiUpper(text[0]);
  return text;
}

// The button a typed answer names: its word or first letter, any case;
// 0 for anything else.
int ButtonTyped(std::string_view typed, const MessageBoxButtons& buttons) {
  const std::string lower = base::AsciiLowercase(typed);
  for (int button : {buttons.first, buttons.second}) {
    const std::string_view word = WordOfButton(button);
    if (button != 0 && (lower == word || (lower.size() == 1 && lower[0] == word[0]))) {
      return button;
    }
  }
  return 0;
}

// A spinner after the title and the line, turned by a thread of its own
// until the window is stopped; the line is wiped then. The status line of
// standard error stays away meanwhile.
class TtySpinner final : public ProgressDialog::Shown {
 public:
  TtySpinner(Descriptor terminal, std::string_view title, std::string_view line)
      : m_terminal(std::move(terminal)),
        m_text("\r" + std::string(title) + ": " + std::string(line) + " "),
        m_thread([this] { Turn(); }) {}
  ~TtySpinner() override {
    {
      std::lock_guard lock(m_mutex);
      m_stopped = true;
    }
    m_wake.notify_one();
    m_thread.join();
    WriteAll(m_terminal.Get(), "\r\033[K");
  }

 private:
  void Turn() {
    static constexpr std::string_view kFrames = "|/-\\";
    std::unique_lock lock(m_mutex);
    for (std::size_t frame = 0; !m_stopped; ++frame) {
      WriteAll(m_terminal.Get(), m_text + kFrames[frame % kFrames.size()]);
      m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stopped; });
    }
  }

  StatusLinePause m_pause;
  Descriptor m_terminal;
  std::string m_text;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopped = false;
  std::thread m_thread;  // last: started once the rest is there
};

class TtyUi final : public UiBackend {
 public:
  explicit TtyUi(Descriptor terminal) : m_terminal(std::move(terminal)) {}

  int MessageBox(std::string_view text, std::string_view caption, UINT flags) override {
    const StatusLinePause pause;
    const MessageBoxButtons buttons = ButtonsOf(flags);
    std::string prompt = "[" + Capitalised(WordOfButton(buttons.first));
    if (buttons.second != 0) prompt += "/" + Capitalised(WordOfButton(buttons.second));
    prompt += "] (" + Capitalised(WordOfButton(buttons.default_button)) + "): ";
    std::string shown = "\n" + std::string(caption) + "\n" + std::string(text) + "\n";
    if (!WriteAll(m_terminal.Get(), shown)) return buttons.default_button;
    std::string line;
    for (;;) {
      if (!WriteAll(m_terminal.Get(), prompt) || !ReadLine(m_terminal.Get(), line)) break;
      if (line.find_first_not_of(" \t\r") == std::string::npos) break;  // Enter: the default
      const std::size_t start = line.find_first_not_of(" \t");
      const std::size_t end = line.find_last_not_of(" \t\r");
      if (const int button = ButtonTyped(line.substr(start, end - start + 1), buttons)) {
        return button;
      }
    }
    return buttons.default_button;
  }

  std::optional<std::size_t> SelectCertificate(
      std::string_view title, std::string_view text,
      const std::vector<CertificateChoice>& choices) override {
    const StatusLinePause pause;
    std::string shown = "\n" + std::string(title) + "\n";
    if (!text.empty()) shown += std::string(text) + "\n";
    for (std::size_t i = 0; i < choices.size(); ++i) {
      shown += std::to_string(i + 1) + ") " + ChoiceLine(choices[i]) + "\n";
    }
    if (!WriteAll(m_terminal.Get(), shown)) return std::nullopt;
    std::string line;
    for (;;) {
      if (!WriteAll(m_terminal.Get(), "Number of the certificate (Enter: cancel): ") ||
          !ReadLine(m_terminal.Get(), line)) {
        return std::nullopt;
      }
      if (line.find_first_not_of(" \t\r") == std::string::npos) return std::nullopt;
      if (auto chosen = ChoiceFromNumber(line, choices.size())) return chosen;
    }
  }

  std::unique_ptr<ProgressDialog::Shown> ShowProgress(std::string_view title,
                                                      std::string_view line) override {
    return std::make_unique<TtySpinner>(Descriptor(fcntl(m_terminal.Get(), F_DUPFD_CLOEXEC, 0)),
                                        title, line);
  }

 private:
  Descriptor m_terminal;
};

}  // namespace

std::unique_ptr<UiBackend> MakeTtyUi() {
  Descriptor terminal(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!terminal.IsOpen()) return MakeNoneUi();
  return std::make_unique<TtyUi>(std::move(terminal));
}

}  // namespace platform::sys::internal
