// The profile folders of stores and key containers, through the platform's
// profile folders.
#include "platform/crypt/internal/profile_folders.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/profile_files.h"
#include "platform/sys/profiles.h"

namespace platform::crypt::internal {
namespace {

platform::sys::Profile ProfileOf(Location location) {
  return location == Location::kCurrentUser ? platform::sys::Profile::kCurrentUser
                                            : platform::sys::Profile::kLocalMachine;
}

}  // namespace

std::string ProfileFolder(Location location) {
  auto folder = platform::sys::ProfileFolder(ProfileOf(location));
  if (!folder) throw CryptError(static_cast<HRESULT>(ERROR_PATH_NOT_FOUND));
  return std::move(*folder);
}

std::string CreatedProfileSubfolder(Location location, const char* name, unsigned mode) {
  const std::string profile = ProfileFolder(location);
  if (!platform::sys::CreateProfileFolder(ProfileOf(location))) ThrowLastFileFailure();
  std::string folder = profile + "/" + name;
  if (mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0) {
    if (!platform::sys::SetFolderMode(folder, mode)) {
      ThrowErrnoFailure(("chmod \"" + folder + "\"").c_str());
    }
  } else if (errno != EEXIST) {
    ThrowErrnoFailure(("mkdir \"" + folder + "\"").c_str());
  }
  return folder;
}

}  // namespace platform::crypt::internal
