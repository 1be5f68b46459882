// Work done in a forked child process, its answer sent back through a pipe:
// for tests that change what a process may do (its limits, its mounts) or
// that may end it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace varnock::testing {

struct ChildOutcome {
  int status = 0;  // as waitpid gives it
  std::string answer;
};

// Forks a child that runs `work` and hands the text it returns to this
// process, then ends with exit code 0 (1 when the text could not be handed
// over); `work` may end the child itself with a code of its own.
inline ChildOutcome RunInChild(const std::function<std::string()>& work) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(ends[0]);
    const std::string answer = work();
    const bool written =
        ::write(ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(ends[1]);
  ChildOutcome outcome;
  char buffer[4096];
  for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    outcome.answer.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(ends[0]);
  ::waitpid(child, &outcome.status, 0);
  return outcome;
}

}  // namespace varnock::testing
