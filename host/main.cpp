// varnock: a scripting host for the shell. Picks the command group named by
// the leading words and runs it (see command_group.h for adding a group).
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_group.h"
#include "host/failure.h"
#include "host/standard_output.h"
#include "platform/sys/removed_on_signal.h"

namespace varnock::host {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

std::string UsageText() {
  std::string text = "usage:\n";
  for (const CommandGroup& group : RegisteredGroups()) {
    std::istringstream lines{std::string(group.usage)};
    for (std::string line; std::getline(lines, line);) {
      text += (line.starts_with(' ') ? "          " : "  varnock ") + line + '\n';
    }
  }
  text +=
      "\n"
      "The library is $VARNOCK_LIBRARY, else libvarnock.so beside the platform library\n"
      "this program was linked with (man varnock).\n"
      "Exit codes: 0 success (for verify: the signature is valid); 1 the verdict is\n"
      "negative (sign, verify, decrypt: the signature, chain or key does not hold), or a call\n"
      "or profile command failed (source, description and code on standard error); 2 the\n"
      "command was not understood; 3 sign, verify, stamp, encrypt, decrypt, request or\n"
      "install failed for another reason (the member's answer or the error on standard\n"
      "error).\n"
      "This is varnock " VARNOCK_VERSION " (varnock --version prints the version alone).\n";
  return text;
}

// How many leading words of `arguments` a group's words match; nothing when
// they do not all match.
std::optional<std::size_t> MatchedWords(std::string_view words,
                                        std::span<const std::string> arguments) {
  std::istringstream stream{std::string(words)};
  std::size_t count = 0;
  for (std::string word; stream >> word; ++count) {
    if (count >= arguments.size() || arguments[count] != word) return std::nullopt;
  }
  return count;
}

int Run(std::span<const std::string> arguments) {
  if (!arguments.empty() && (arguments[0] == "help" || arguments[0] == "--help")) {
    std::cout << UsageText();
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << "varnock " VARNOCK_VERSION "\n";
    return 0;
  }
  const CommandGroup* chosen = nullptr;
  std::size_t chosen_words = 0;
  const std::vector<CommandGroup> groups = RegisteredGroups();
  for (const CommandGroup& group : groups) {
    const std::optional<std::size_t> matched = MatchedWords(group.words, arguments);
    if (matched && *matched > chosen_words) {
      chosen = &group;
      chosen_words = *matched;
    }
  }
  try {
    if (chosen == nullptr) {
      throw UsageError(arguments.empty() ? "no command given"
                                         : "unknown command \"" + arguments[0] + "\"");
    }
    return chosen->run(arguments.subspan(chosen_words));
  } catch (const UsageError& error) {
    std::cerr << "varnock: " << error.what() << '\n' << UsageText();
    return kExitUsage;
  } catch (const Failure& failure) {
    failure.Print(std::cerr);
    return kExitFailure;
  } catch (const std::exception& error) {
    std::cerr << "varnock: " << error.what() << '\n';
    return kExitFailure;
  }
}

// The exit code once standard output is closed: a command whose output did
// not all reach its destination has failed.
int ClosingOutput(StandardOutput& output, int exit_code) {
  const int error = output.Close();
  if (error == 0) return exit_code;
  std::cerr << "varnock: cannot write the output: " << std::strerror(error) << '\n';
  return exit_code == 0 ? kExitFailure : exit_code;
}

}  // namespace
}  // namespace varnock::host

int main(int argc, char** argv) {
  // A call interrupted while it writes a named temporary file leaves none.
  platform::sys::RemoveTemporaryFilesOnSignal();
  varnock::host::StandardOutput output;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return varnock::host::ClosingOutput(output, varnock::host::Run(arguments));
}
