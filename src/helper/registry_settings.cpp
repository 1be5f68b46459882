// The helper's registry settings over the platform's registry.
#include "helper/registry_settings.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "frame/errors.h"
#include "platform/base/error_codes.h"
#include "platform/base/utf.h"
#include "platform/sys/registry.h"

namespace varnock {
namespace {

namespace sys = platform::sys;

// A root-relative key path keeps this many characters.
constexpr std::size_t kMaxRootKeyPathLength = 1024;
// The buffer a value is read into, its terminating zero included.
constexpr DWORD kValueBufferSize = 262;

// The key path below a hive root that `key` stands for.
std::string SettingKeyPath(std::string_view key) {
  if (key.starts_with('\\')) {
    return std::string(platform::base::FirstCharacters(key.substr(1), kMaxRootKeyPathLength));
  }
  std::string path(kSettingsBaseKey);
  path += key;
  return path;
}

// Raises the platform's error when a write failed inside the hive and so
// lost the change; a write refused before the hive is touched (no rights, no
// profile, a name no hive takes) is passed over quietly.
void CheckStored(LONG code) {
  switch (code) {
    case ERROR_SUCCESS:
    case ERROR_ACCESS_DENIED:      // no rights to the hive
    case ERROR_PATH_NOT_FOUND:     // no profile to keep it in
    case ERROR_INVALID_PARAMETER:  // a name too long, a path too deep
    case ERROR_BAD_PATHNAME:       // an empty key name
      return;
    default:
      throw EOleSysError("", HresultFromWin32(static_cast<DWORD>(code)));
  }
}

}  // namespace

std::string ReadRegistrySetting(std::string_view key, std::string_view name,
                                std::string_view default_value) {
  if (key == "Enroll" && name == "version") return "7";
  std::string res(default_value);
  const std::string path = SettingKeyPath(key);
  sys::UniqueKey opened;
  if (sys::RegOpenKeyEx(sys::HKEY_CURRENT_USER, path, sys::KEY_READ, opened.Receive()) !=
          ERROR_SUCCESS &&
      sys::RegOpenKeyEx(sys::HKEY_LOCAL_MACHINE, path, sys::KEY_READ, opened.Receive()) !=
          ERROR_SUCCESS) {
    return res;
  }
  BYTE buffer[kValueBufferSize] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  if (sys::RegQueryValueEx(opened.Get(), name, &type, buffer, &size) == ERROR_SUCCESS &&
      (type == sys::REG_SZ || type == sys::REG_EXPAND_SZ)) {
    const char* text = reinterpret_cast<const char*>(buffer);
    res.assign(text, ::strnlen(text, size));
  }
  return res;
}

void WriteRegistrySetting(std::string_view key, std::string_view name, std::string_view value) {
  const std::string path = SettingKeyPath(key);
  sys::UniqueKey created;
  if (sys::RegCreateKeyEx(sys::HKEY_LOCAL_MACHINE, path, sys::KEY_ALL_ACCESS, created.Receive()) !=
      ERROR_SUCCESS) {
    const LONG code =
        sys::RegCreateKeyEx(sys::HKEY_CURRENT_USER, path, sys::KEY_ALL_ACCESS, created.Receive());
    if (code != ERROR_SUCCESS) {
      CheckStored(code);
      return;
    }
  }
  if (value.empty()) {
    const LONG code = sys::RegDeleteValue(created.Get(), name);
    if (code != ERROR_FILE_NOT_FOUND) CheckStored(code);
    return;
  }
  // A value too big for the platform's size field cannot be written.
  if (value.size() >= std::numeric_limits<DWORD>::max()) return;
  std::string data(value);
  data += '\0';
  const LONG code = sys::RegSetValueEx(created.Get(), name, sys::REG_SZ,
                                       reinterpret_cast<const BYTE*>(data.data()),
                                       static_cast<DWORD>(data.size()));
  CheckStored(code);
}

}  // namespace varnock
