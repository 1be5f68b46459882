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
// of the current user's profile are private to the user (mode 0700). False,
// with the Windows code in the thread's last error, when the folder is
// missing and cannot be created, or when there is no folder for the profile
// (ERROR_PATH_NOT_FOUND).
bool CreateProfileFolder(Profile profile);

}  // namespace platform::sys
