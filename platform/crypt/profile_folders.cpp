// The profile folders of stores and key containers.
#include "platform/crypt/internal/profile_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/crypt/crypt_error.h"

namespace platform::crypt::internal {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void CreateFolder(const std::string& path, unsigned mode) {
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST) return;
  ThrowErrnoFailure("mkdir");
}

// The folder and its missing parents; parents get 0700 like the profile.
void CreateFolderTree(const std::string& path, unsigned mode) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    CreateFolder(path.substr(0, slash), 0700);
  }
  CreateFolder(path, mode);
}

}  // namespace

std::string ProfileFolder(Location location) {
  if (location == Location::kLocalMachine) {
    const std::string folder = Variable("VARNOCK_MACHINE_PROFILE");
    return folder.empty() ? "/var/lib/varnock-profile" : folder;
  }
  std::string folder = Variable("VARNOCK_USER_PROFILE");
  if (!folder.empty()) return folder;
  std::string data_home = Variable("XDG_DATA_HOME");
  if (data_home.empty()) {
    const std::string home = Variable("HOME");
    if (home.empty()) throw CryptError(static_cast<HRESULT>(ERROR_PATH_NOT_FOUND));
    data_home = home + "/.local/share";
  }
  return data_home + "/varnock-profile";
}

std::string CreatedProfileSubfolder(Location location, const char* name, unsigned mode) {
  const std::string profile = ProfileFolder(location);
  CreateFolderTree(profile, 0700);
  const std::string folder = profile + "/" + name;
  CreateFolder(folder, mode);
  return folder;
}

}  // namespace platform::crypt::internal
