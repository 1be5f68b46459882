// The child-process runner of the varnock command tests.
#include "run_varnock.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace varnock::test {
std::filesystem::path VarnockBinary() {
  const char* build = std::getenv("VARNOCK_BUILD_DIR");
  if (build == nullptr) throw std::runtime_error("VARNOCK_BUILD_DIR is not set");
  return std::filesystem::path(build) / "bin" / "varnock";
}

VarnockProfile::VarnockProfile() {
  const std::filesystem::path base = root();
  for (const char* folder : {"user", "machine", "data", "tmp", "home"}) {
    std::filesystem::create_directory(base / folder);
  }
  m_variables = {{"VARNOCK_USER_PROFILE", (base / "user").string()},
                 {"VARNOCK_MACHINE_PROFILE", (base / "machine").string()},
                 {"XDG_DATA_HOME", data_home().string()},
                 {"TMPDIR", (base / "tmp").string()},
                 {"HOME", (base / "home").string()},
                 {"VARNOCK_UI", "none"}};
}

void VarnockProfile::SetVariable(const std::string& name, const std::string& value) {
  m_variables[name] = value;
}

std::vector<std::string> VarnockProfile::Environment() const {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!m_variables.contains(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [name, value] : m_variables) {
    environment.push_back(std::string(name).append("=").append(value));
  }
  return environment;
}

Outcome VarnockProfile::Run(const std::vector<std::string>& arguments) const {
  const std::filesystem::path out_path = root() / "stdout";
  varnock::testing::WriteFile(out_path.string(), {});
  Outcome outcome = Run(arguments, out_path);
  outcome.out = varnock::testing::ReadFile(out_path.string()).value_or("");
  return outcome;
}

pid_t VarnockProfile::Start(const std::vector<std::string>& arguments,
                            const std::filesystem::path& output) const {
  const std::string binary = VarnockBinary().string();
  std::vector<std::string> environment = Environment();

  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string out_path = output.string();
  const std::string err_path = (root() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "posix_spawn");
  return child;
}

Outcome VarnockProfile::Run(const std::vector<std::string>& arguments,
                            const std::filesystem::path& output) const {
  const pid_t child = Start(arguments, output);
  const std::string err_path = (root() / "stderr").string();
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  Outcome outcome;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.err = varnock::testing::ReadFile(err_path).value_or("");
  return outcome;
}

}  // namespace varnock::test
