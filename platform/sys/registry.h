// The registry: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, kept as the SQLite
// databases `registry.db` of the current user's and the machine's profiles
// (platform/sys/profiles.h).
//
// The functions have the shape of the platform's registry functions and
// return its Win32 codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_MORE_DATA ...); a failure also leaves its code
// in the thread's last error. Key paths are key names joined by "\"; key
// names and value names compare without case (Latin, Cyrillic and the rest
// of Unicode's simple case mappings) and keep the case they were created
// with. Names are bytes in the ANSI code page (UTF-8); "/", "." and ".." are
// ordinary characters, and no name ever becomes part of a file path.
//
// When the machine's profile cannot be written (an ordinary user), opening
// under HKEY_LOCAL_MACHINE for any write access, and creating a key there,
// fail with ERROR_ACCESS_DENIED; opening for reading still works.
//
//   UniqueKey key;
//   if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Tarnwell", KEY_ALL_ACCESS,
//                      key.Receive()) == ERROR_SUCCESS) {
//     RegSetValueEx(key.Get(), "name", REG_SZ, bytes, size);
//   }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"

namespace platform::sys {

struct RegistryKey;
// An open key, or one of the predefined roots below. Close what the open and
// create functions return with RegCloseKey.
using HKEY = RegistryKey*;
using REGSAM = DWORD;

// The roots are the platform's fixed handle values, never dereferenced.
// NOLINTBEGIN(performance-no-int-to-ptr)
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});
// NOLINTEND(performance-no-int-to-ptr)

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Dispositions of RegCreateKeyEx.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// RegOpenKeyEx: opens the key `sub_key` below `key` ("" opens `key` itself
// again) with the access `desired`. ERROR_FILE_NOT_FOUND when a key on the
// path is missing, ERROR_BAD_PATHNAME for a path that begins with "\" or
// holds an empty name, ERROR_INVALID_PARAMETER for a name longer than 255
// characters or a path deeper than 512 keys, ERROR_INVALID_HANDLE for a key
// that is neither open nor a root above.
LONG RegOpenKeyEx(HKEY key, std::string_view sub_key, REGSAM desired, HKEY* result);

// RegCreateKeyEx: opens `sub_key` below `key`, first creating it and every
// missing key above it (non-volatile, without class). `disposition`, when
// given, tells whether the key was new. Failures as RegOpenKeyEx, and
// ERROR_ACCESS_DENIED when the hive cannot be written.
LONG RegCreateKeyEx(HKEY key, std::string_view sub_key, REGSAM desired, HKEY* result,
                    DWORD* disposition = nullptr);

// RegQueryValueEx: the value `value_name` of the key ("" is the key's unnamed
// default value). `type`, when given, receives its type. With `data` null,
// `*size` receives the value's size; otherwise the value is copied when it
// fits `*size` bytes, and `*size` receives its size. ERROR_FILE_NOT_FOUND
// when the value is missing; ERROR_MORE_DATA (with the needed size in `*size`
// and the type filled) when it does not fit; ERROR_ACCESS_DENIED when the key
// was not opened with KEY_QUERY_VALUE; ERROR_INVALID_PARAMETER with `data`
// but no `size`.
LONG RegQueryValueEx(HKEY key, std::string_view value_name, DWORD* type, BYTE* data, DWORD* size);

// RegSetValueEx: stores `size` bytes as the value `value_name` of type `type`,
// replacing a value of that name (which keeps the case it had). A text value
// is stored as given, with whatever terminating zero the caller includes.
// ERROR_ACCESS_DENIED when the key was not opened with KEY_SET_VALUE or the
// hive cannot be written.
LONG RegSetValueEx(HKEY key, std::string_view value_name, DWORD type, const BYTE* data, DWORD size);

// RegDeleteValue: removes the value. ERROR_FILE_NOT_FOUND when there is none;
// ERROR_ACCESS_DENIED as for RegSetValueEx.
LONG RegDeleteValue(HKEY key, std::string_view value_name);

// RegEnumKeyEx: the name of the key's `index`-th subkey (from 0, in an order
// that stays while the key is unchanged), as created. ERROR_NO_MORE_ITEMS
// past the last; ERROR_ACCESS_DENIED when the key was not opened with
// KEY_ENUMERATE_SUB_KEYS.
LONG RegEnumKeyEx(HKEY key, DWORD index, std::string* name);

// RegEnumValue: the name and, when `type` is given, the type of the key's
// `index`-th value, as RegEnumKeyEx counts; read its data with
// RegQueryValueEx. ERROR_ACCESS_DENIED when the key was not opened with
// KEY_QUERY_VALUE.
LONG RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type);

// RegCloseKey: releases an open key; closing a root is a no-op.
// ERROR_INVALID_HANDLE for a null key.
LONG RegCloseKey(HKEY key);

// Owns an open key and closes it when it goes.
class UniqueKey {
 public:
  UniqueKey() = default;
  explicit UniqueKey(HKEY key) : m_key(key) {}
  UniqueKey(UniqueKey&& other) noexcept : m_key(other.Release()) {}
  UniqueKey& operator=(UniqueKey&& other) noexcept;
  ~UniqueKey() { Reset(); }

  HKEY Get() const { return m_key; }
  // Where an open or create function puts the key it opens; a key held
  // before is closed first.
  HKEY* Receive();
  HKEY Release();
  void Reset();

 private:
  HKEY m_key = nullptr;
};

}  // namespace platform::sys
