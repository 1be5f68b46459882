// The list of command groups that the files of the host register at start-up.
#include "host/command_group.h"

#include <algorithm>

namespace varnock::host {
namespace {

// A function-local list, so that registrations from any file's static
// initialisation find it constructed.
std::vector<CommandGroup>& Groups() {
  static std::vector<CommandGroup> groups;
  return groups;
}

}  // namespace

CommandRegistration::CommandRegistration(const CommandGroup& group) noexcept {
  Groups().push_back(group);
}

std::vector<CommandGroup> RegisteredGroups() {
  std::vector<CommandGroup> groups = Groups();
  std::ranges::sort(groups, {}, &CommandGroup::words);
  return groups;
}

}  // namespace varnock::host
