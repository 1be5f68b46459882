// The two locations of stores and key containers: the current user's
// profile and the local machine's.
#pragma once

#include "platform/base/windows_types.h"

namespace platform::crypt {

inline constexpr DWORD CERT_SYSTEM_STORE_CURRENT_USER = 0x00010000;
inline constexpr DWORD CERT_SYSTEM_STORE_LOCAL_MACHINE = 0x00020000;

enum class Location { kCurrentUser, kLocalMachine };

}  // namespace platform::crypt
