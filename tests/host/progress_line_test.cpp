// The progress line of a long call: on a terminal, a bar with the bytes of
// the file the call reads and their total while the call goes on, wiped when
// it returns; nothing at all when standard error is a pipe. The server holds
// its answer, so that the call lasts as long as the test needs.
#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_varnock.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_http_server.h"

namespace varnock::test {
namespace {

using varnock::testing::HttpExchange;
using varnock::testing::HttpReply;
using varnock::testing::PseudoTerminal;
using varnock::testing::TestHttpServer;

class ProgressLine : public ::testing::Test {
 protected:
  ProgressLine() {
    m_profile.SetVariable("VARNOCK_PROGRESS_DELAY_MS", "0");
    varnock::testing::WriteFile(m_source, std::string(3 * 1024 * 1024, 'x'));
  }
  ~ProgressLine() override { Release(); }

  // `varnock call helper copyURI` of the file to the server, on a terminal
  // of its own; its standard error on `error` instead when that is given.
  PseudoTerminal Start(int error = -1) {
    // Made before the fork: the child only execs, since the server runs
    // threads.
    m_arguments = {VarnockBinary().string(),     "call", "helper", "copyURI", m_source,
                   m_server.Origin() + "/upload"};
    m_environment = m_profile.Environment();
    m_argv.clear();
    m_envp.clear();
    for (std::string& argument : m_arguments) m_argv.push_back(argument.data());
    m_argv.push_back(nullptr);
    for (std::string& entry : m_environment) m_envp.push_back(entry.data());
    m_envp.push_back(nullptr);
    return PseudoTerminal([this, error] {
      if (error >= 0) dup2(error, STDERR_FILENO);
      execve(m_argv[0], m_argv.data(), m_envp.data());
      return 127;
    });
  }

  void Release() {
    std::call_once(m_released_once, [this] { m_release.set_value(); });
  }

  VarnockProfile m_profile;
  std::string m_source = (m_profile.root() / "source.bin").string();
  std::promise<void> m_release;
  std::once_flag m_released_once;
  std::shared_future<void> m_released = m_release.get_future().share();
  TestHttpServer m_server{[released = m_released](const HttpExchange&) {
    released.wait();
    return HttpReply{.status = 200};
  }};
  std::vector<std::string> m_arguments;
  std::vector<std::string> m_environment;
  std::vector<char*> m_argv;
  std::vector<char*> m_envp;
};

TEST_F(ProgressLine, ABarOfTheBytesReadOnTheTerminalWipedAtTheEnd) {
  PseudoTerminal terminal = Start();
  // The whole file is read before the post waits for its answer.
  ASSERT_TRUE(terminal.WaitFor("\r[########################]  3.0 MiB / 3.0 MiB  "))
      << terminal.Shown();
  ASSERT_TRUE(terminal.WaitFor("/s\033[K")) << terminal.Shown();
  Release();
  EXPECT_EQ(terminal.Finish(), 0) << terminal.Shown();
  EXPECT_TRUE(terminal.Shown().ends_with("/s\033[K\r\033[K")) << terminal.Shown();
  EXPECT_EQ(m_server.Requests().at(0).body.size(), 3u * 1024 * 1024);
}

TEST_F(ProgressLine, NothingWhenStandardErrorIsAPipe) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  PseudoTerminal terminal = Start(pipe_ends[1]);
  close(pipe_ends[1]);
  // Long enough for lines to be drawn, were they drawn.
  for (int i = 0; i < 400 && m_server.Requests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(m_server.Requests().size(), 1u);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Release();
  std::string error;
  char block[4096];
  for (ssize_t got; (got = read(pipe_ends[0], block, sizeof block)) > 0;) {
    error.append(block, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  EXPECT_EQ(terminal.Finish(), 0) << terminal.Shown();
  EXPECT_EQ(error, "");
  EXPECT_EQ(terminal.Shown(), "");
}

}  // namespace
}  // namespace varnock::test
