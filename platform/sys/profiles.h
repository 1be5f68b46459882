// The two profile folders that stand in for the Windows user profile and the
// machine's configuration. Each holds `stores/`, `keys/` and `registry.db`.
//
//   current user   $VARNOCK_USER_PROFILE, else ${XDG_DATA_HOME:-~/.local/share}/varnock-profile
//   local machine  $VARNOCK_MACHINE_PROFILE, else /var/lib/varnock-profile
//
// Variables are read on every call, so a process (a test) may move them.
#pragma once

#include <optional>
#include <string>

namespace platform::sys {

enum class Profile { kCurrentUser, kLocalMachine };

// The profile's folder, without a trailing "/"; it need not exist. Nothing
// for the current user when none of VARNOCK_USER_PROFILE, XDG_DATA_HOME and
// HOME is set.
std::optional<std::string> ProfileFolder(Profile profile);

// Creates the profile's folder and every missing folder above it; new folders
// of the current user's profile are private to the user (mode 0700), those
// of the local machine's open to every user (0755), whatever the umask.
// False, with the Windows code in the thread's last error, when the folder
// is missing and cannot be created (the reason names the folder and says
// why), or when there is no folder for the profile (ERROR_PATH_NOT_FOUND).
bool CreateProfileFolder(Profile profile);

// Gives a folder just made the mode it was made with, which the umask cut:
// the folder itself, never what a link there leads to. False, with errno
// set, when it cannot.
bool SetFolderMode(const std::string& folder, unsigned mode);

}  // namespace platform::sys
