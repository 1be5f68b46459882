// Where the two profiles live, and their creation.
#include "platform/sys/profiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/base/error_codes.h"
#include "platform/sys/descriptor.h"
#include "platform/sys/last_error.h"

namespace platform::sys {
namespace {

// An environment variable's value; an empty value counts as unset.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Fails with errno's code and a reason that names the folder.
bool FailForFolder(const char* function, const std::string& folder) {
  const int error = errno;
  SetLastErrorWithReason(Win32ErrorFromErrno(error),
                         std::string(function) + " \"" + folder + "\": " + std::strerror(error));
  return false;
}

// mkdir -p: creates each missing level from the top down, with exactly
// `mode` whatever the umask.
bool CreateFolderLevels(const std::string& folder, mode_t mode) {
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string level = folder.substr(0, end);
    if (::mkdir(level.c_str(), mode) == 0) {
      if (!SetFolderMode(level, mode)) return FailForFolder("chmod", level);
    } else if (errno != EEXIST) {
      return FailForFolder("mkdir", level);
    }
    if (end == std::string::npos) break;
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return FailForFolder("stat", folder);
  if (!S_ISDIR(status.st_mode)) {
    SetLastErrorWithReason(ERROR_DIRECTORY, "\"" + folder + "\" is no folder");
    return false;
  }
  return true;
}

}  // namespace

bool SetFolderMode(const std::string& folder, unsigned mode) {
  // Through the folder itself: a link put in its place meanwhile is not followed.
  const Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return opened.IsOpen() && ::fchmod(opened.Get(), static_cast<mode_t>(mode)) == 0;
}

std::optional<std::string> ProfileFolder(Profile profile) {
  if (profile == Profile::kLocalMachine) {
    return WithoutTrailingSlashes(
        Variable("VARNOCK_MACHINE_PROFILE").value_or("/var/lib/varnock-profile"));
  }
  if (auto folder = Variable("VARNOCK_USER_PROFILE")) return WithoutTrailingSlashes(*folder);
  if (auto data_home = Variable("XDG_DATA_HOME")) {
    return WithoutTrailingSlashes(*data_home) + "/varnock-profile";
  }
  if (auto home = Variable("HOME")) {
    return WithoutTrailingSlashes(*home) + "/.local/share/varnock-profile";
  }
  return std::nullopt;
}

bool CreateProfileFolder(Profile profile) {
  const std::optional<std::string> folder = ProfileFolder(profile);
  if (!folder) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return CreateFolderLevels(*folder, profile == Profile::kCurrentUser ? 0700 : 0755);
}

}  // namespace platform::sys
