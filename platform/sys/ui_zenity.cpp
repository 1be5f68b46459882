// The user-interface backend of a desktop: dialogs of the zenity program,
// started with an argument vector (no shell) and with markup off, so that a
// message is shown as the text it is.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/internal/ui_backend.h"
#include "platform/sys/ui.h"

namespace platform::sys::internal {
namespace {

constexpr UINT kIconMask = 0xF0;

// The zenity program on the PATH.
std::optional<std::string> FindZenity() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path == nullptr ? "/usr/bin:/bin" : path;
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty()) continue;
    std::string candidate = folder + "/zenity";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs the program and returns its exit status, with what it wrote on its
// standard output in `output` when asked; nothing when it could not be
// started or did not exit normally.
std::optional<int> Run(const std::string& program, const std::vector<std::string>& arguments,
                       std::string* output = nullptr) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipe_ends[2] = {-1, -1};
  if (output != nullptr && pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    close(pipe_ends[1]);
    char block[512];
    for (;;) {
      const ssize_t got = spawned == 0 ? read(pipe_ends[0], block, sizeof block) : 0;
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      output->append(block, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
  }
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

std::string Label(int button) {
  switch (button) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDYES:
      return "Yes";
    default:
      return "No";
  }
}

// A pulsating zenity progress window without cancel button, fed by a pipe
// that stays open while it is shown; closed by ending the program.
class ZenityProgress final : public ProgressDialog::Shown {
 public:
  static std::unique_ptr<ZenityProgress> Start(const std::string& program, std::string_view title,
                                               std::string_view line) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
    const std::vector<std::string> arguments = {program,
                                                "--progress",
                                                "--pulsate",
                                                "--no-cancel",
                                                "--auto-close",
                                                "--no-markup",
                                                "--title=" + std::string(title),
                                                "--text=" + std::string(line)};
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[0]);
    if (spawned != 0) {
      close(pipe_ends[1]);
      return nullptr;
    }
    return std::unique_ptr<ZenityProgress>(new ZenityProgress(child, pipe_ends[1]));
  }

  ~ZenityProgress() override {
    close(m_feed);
    kill(m_child, SIGTERM);
    int status = 0;
    while (waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  ZenityProgress(pid_t child, int feed) : m_child(child), m_feed(feed) {}
  pid_t m_child;
  int m_feed;
};

class ZenityUi final : public UiBackend {
 public:
  explicit ZenityUi(std::string program) : m_program(std::move(program)) {}

  int MessageBox(std::string_view text, std::string_view caption, UINT flags) override {
    const MessageBoxButtons buttons = ButtonsOf(flags);
    std::vector<std::string> arguments;
    if (buttons.second != 0) {
      arguments = {"--question", "--ok-label=" + Label(buttons.first),
                   "--cancel-label=" + Label(buttons.second)};
      if (buttons.default_button == buttons.second) arguments.push_back("--default-cancel");
    } else if ((flags & kIconMask) == MB_ICONSTOP) {
      arguments = {"--error"};
    } else if ((flags & kIconMask) == MB_ICONWARNING) {
      arguments = {"--warning"};
    } else {
      arguments = {"--info"};
    }
    arguments.push_back("--no-markup");
    arguments.push_back("--title=" + std::string(caption));
    arguments.push_back("--text=" + std::string(text));
    const std::optional<int> status = Run(m_program, arguments);
    if (!status) return MakeTerminalOrNoneUi()->MessageBox(text, caption, flags);
    if (buttons.second == 0) return buttons.first;
    // 0: the first button; 1: the second or the window closed.
    if (*status == 0) return buttons.first;
    if (*status == 1) return buttons.second;
    return buttons.default_button;
  }

  std::optional<std::size_t> SelectCertificate(
      std::string_view title, std::string_view text,
      const std::vector<CertificateChoice>& choices) override {
    // A list without a preselected row; the hidden first column is the
    // number of the row, which is what zenity prints for the row chosen.
    std::vector<std::string> arguments = {"--list",
                                          "--no-markup",
                                          "--width=640",
                                          "--height=360",
                                          "--title=" + std::string(title),
                                          "--text=" + std::string(text),
                                          "--column=",
                                          "--column=Issued to",
                                          "--column=Issued by",
                                          "--column=Valid to",
                                          "--hide-column=1",
                                          "--print-column=1"};
    for (std::size_t i = 0; i < choices.size(); ++i) {
      arguments.insert(arguments.end(), {std::to_string(i + 1), choices[i].subject,
                                         choices[i].issuer, choices[i].valid_to});
    }
    std::string printed;
    const std::optional<int> status = Run(m_program, arguments, &printed);
    if (!status) return MakeTerminalOrNoneUi()->SelectCertificate(title, text, choices);
    // 0 with the row's number; 1 (or nothing printed) when cancelled.
    if (*status != 0) return std::nullopt;
    const std::size_t end = printed.find_first_of("|\n");
    return ChoiceFromNumber(std::string_view(printed).substr(0, end), choices.size());
  }

  std::unique_ptr<ProgressDialog::Shown> ShowProgress(std::string_view title,
                                                      std::string_view line) override {
    if (auto shown = ZenityProgress::Start(m_program, title, line)) return shown;
    return MakeTerminalOrNoneUi()->ShowProgress(title, line);
  }

 private:
  std::string m_program;
};

}  // namespace

std::unique_ptr<UiBackend> MakeZenityUi() {
  std::optional<std::string> program = FindZenity();
  if (!program) return nullptr;
  return std::make_unique<ZenityUi>(std::move(*program));
}

}  // namespace platform::sys::internal
