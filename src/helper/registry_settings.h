// Text settings that hosts keep in the registry through the helper: read
// from the current user's hive first, written to the machine's first.
//
// A key is taken below "Software\Tarnwell\Varnock\" unless it begins with
// "\", which takes the rest (its first 1024 characters) from the root of the
// hive. Reading reports no registry failure; writing reports only a hive
// that failed to store what it was given.
#pragma once

#include <string>
#include <string_view>

namespace varnock {

// The base key of the library's settings below a hive root.
inline constexpr std::string_view kSettingsBaseKey = "Software\\Tarnwell\\Varnock\\";

// regGetValue: the text value `name` of `key` ("" names the key's default
// value). The key is looked up under HKEY_CURRENT_USER and, only when the
// user has no such key, under HKEY_LOCAL_MACHINE. Gives `default_value` for
// a missing key or value, a value that is not REG_SZ or REG_EXPAND_SZ (the
// latter is given unexpanded), and a value of 262 bytes or more with its
// terminating zero. Key "Enroll" with name "version" (exactly so) gives "7"
// without looking.
std::string ReadRegistrySetting(std::string_view key, std::string_view name,
                                std::string_view default_value);

// regSetValue: stores `value` as the REG_SZ value `name` of `key`, with a
// terminating zero, creating the key under HKEY_LOCAL_MACHINE or, when that
// cannot be written, under HKEY_CURRENT_USER. An empty value deletes the
// value instead. Does nothing when neither hive may be written (no rights,
// no profile) or the key or name is not one a hive takes. Raises
// EOleSysError with the platform's code (HRESULT of a Win32 error) when the
// hive could not store the change: a full disk, an I/O error, a damaged
// database, a lock held too long.
void WriteRegistrySetting(std::string_view key, std::string_view name, std::string_view value);

}  // namespace varnock
