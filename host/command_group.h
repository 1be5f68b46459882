// The varnock command's groups of subcommands and how they join the dispatcher.
//
// A group lives in a file of its own (command_<group>.cpp) and joins with one
// line at namespace scope:
//
//   const varnock::host::CommandRegistration kRegistration{
//       {"profile reg", "profile reg get KEY NAME    reads a value ...", RunProfileRegistry}};
//
// and one line naming the file in host/CMakeLists.txt. `words` are the leading
// words that select the group ("classes", "profile reg"); the longest match
// wins, so "profile reg" and "profile import" may live in different files. The
// group's runner gets the words that follow, returns the exit code, and throws
// UsageError for arguments it cannot take (the dispatcher then prints the
// usage text and exits with 2) or Failure (printed, exit 1).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure.h"

namespace varnock::host {

// Runs a group with the arguments after its words; returns the exit code.
using CommandRunner = int (*)(std::span<const std::string> arguments);

struct CommandGroup {
  std::string_view words;
  // The group's lines of the usage text, without the leading "varnock ".
  std::string_view usage;
  CommandRunner run;
};

// Adds a group to the dispatcher; define one at namespace scope per group.
// Runs before main, where running out of memory can only end the program.
class CommandRegistration {
 public:
  explicit CommandRegistration(const CommandGroup& group) noexcept;
};

// Every registered group, in the order of their words.
std::vector<CommandGroup> RegisteredGroups();

}  // namespace varnock::host
