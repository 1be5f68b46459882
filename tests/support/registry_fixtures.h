// A fresh pair of profiles for registry tests, and small wrappers that keep
// the tests about behaviour rather than buffers.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/sys/registry.h"
#include "tests/support/temp_folder.h"

namespace varnock::testing {

// Points both profiles, the data home and the home folder into a new
// temporary folder for the scope of a test.
class TempProfiles {
 public:
  TempProfiles()
      : m_user("VARNOCK_USER_PROFILE", m_root / "user"),
        m_machine("VARNOCK_MACHINE_PROFILE", m_root / "machine"),
        m_data_home("XDG_DATA_HOME", m_root / "data"),
        m_home("HOME", m_root / "home") {}

  const TempFolder& Root() const { return m_root; }
  std::string UserFolder() const { return m_root / "user"; }
  std::string MachineFolder() const { return m_root / "machine"; }

 private:
  TempFolder m_root;
  ScopedEnvironment m_user;
  ScopedEnvironment m_machine;
  ScopedEnvironment m_data_home;
  ScopedEnvironment m_home;
};

struct QueriedValue {
  DWORD type = 0;
  std::string data;
};

// The value's type and bytes; nothing when RegQueryValueEx fails.
inline std::optional<QueriedValue> Query(platform::sys::HKEY key, std::string_view name) {
  DWORD size = 0;
  DWORD type = 0;
  if (platform::sys::RegQueryValueEx(key, name, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string data(size, '\0');
  if (platform::sys::RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(data.data()),
                                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  data.resize(size);
  return QueriedValue{type, data};
}

inline LONG SetBytes(platform::sys::HKEY key, std::string_view name, DWORD type,
                     std::string_view bytes) {
  return platform::sys::RegSetValueEx(key, name, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
}

// Every entry below `folder`, as paths relative to it.
inline std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace varnock::testing
