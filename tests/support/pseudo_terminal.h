// A child process on a pseudo-terminal of its own (its controlling
// terminal and its standard input, output and error), for tests of what a
// user sees and types on a terminal.
//
//   PseudoTerminal terminal([] { return Ask(); });  // the exit status
//   ASSERT_TRUE(terminal.WaitFor("[Yes/No] (Yes): "));
//   terminal.Type("no\n");
//   EXPECT_EQ(terminal.Finish(), ...);
//
// The child is forked: start it before the test starts threads of its own,
// or let it do no more than exec.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnock::testing {

class PseudoTerminal {
 public:
  explicit PseudoTerminal(const std::function<int()>& child) {
    m_child = ::forkpty(&m_master, nullptr, nullptr, nullptr);
    if (m_child < 0) throw std::runtime_error("forkpty failed");
    if (m_child == 0) ::_exit(child());
  }
  ~PseudoTerminal() {
    if (m_child > 0) {
      ::kill(m_child, SIGKILL);
      ::waitpid(m_child, nullptr, 0);
    }
    if (m_master >= 0) ::close(m_master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Reads until `text` appears in what the terminal showed after
  // `from` (an offset into Shown()); false when the child ends first or
  // nothing comes for 20 seconds.
  bool WaitFor(std::string_view text, std::size_t from = 0) {
    while (m_shown.find(text, from) == std::string::npos) {
      if (!ReadSome()) return false;
    }
    return true;
  }

  // Writes `keys` as the user types them.
  void Type(std::string_view keys) {
    while (!keys.empty()) {
      const ssize_t written = ::write(m_master, keys.data(), keys.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw std::runtime_error("cannot write to the terminal");
      keys.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // Reads what is left and waits for the child: its exit status, or -1 when
  // it did not exit normally.
  int Finish() {
    while (ReadSome()) {
    }
    int status = 0;
    ::waitpid(m_child, &status, 0);
    m_child = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Everything the terminal showed so far, the echo of typed keys too.
  const std::string& Shown() const { return m_shown; }

 private:
  // False at the end (the child closed the terminal) or after 20 seconds
  // without output.
  bool ReadSome() {
    pollfd ready{m_master, POLLIN, 0};
    int polled = 0;
    do {
      polled = ::poll(&ready, 1, 20000);
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) return false;
    char block[4096];
    const ssize_t got = ::read(m_master, block, sizeof block);
    if (got <= 0) return false;  // EIO once the child's side is closed
    m_shown.append(block, static_cast<std::size_t>(got));
    return true;
  }

  int m_master = -1;
  pid_t m_child = 0;
  std::string m_shown;
};

}  // namespace varnock::testing
