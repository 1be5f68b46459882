// The profile folders that hold stores and key containers: the current
// user's $VARNOCK_USER_PROFILE, else ${XDG_DATA_HOME:-~/.local/share}/varnock-profile;
// the local machine's $VARNOCK_MACHINE_PROFILE, else /var/lib/varnock-profile.
#pragma once

#include <string>

#include "platform/crypt/location.h"

namespace platform::crypt::internal {

// The location's profile folder. Throws CryptError (ERROR_PATH_NOT_FOUND)
// when the current user's cannot be told (no variable and no HOME).
std::string ProfileFolder(Location location);

// The profile's sub-folder `name` ("stores", "keys"), created with exactly
// `mode` whatever the umask (and the profile folder with its parents) when
// missing; an existing one keeps its mode. Throws CryptError with the
// Windows code of the failure and a reason that names the folder.
std::string CreatedProfileSubfolder(Location location, const char* name, unsigned mode);

}  // namespace platform::crypt::internal
