// Registry key paths and value names of any octets: split and folded, then
// a key created, a value stored under the name, read back and removed.
#include "platform/sys/internal/registry_names.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/sys/registry.h"

namespace sys = platform::sys;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnock::fuzz::Profile();
  varnock::fuzz::Input input(data, size);
  const std::string path(input.TakeText());
  const std::string value_name(input.TakeText());
  std::vector<std::string> names;
  const DWORD split = sys::internal::SplitKeyPath(path, names);
  for (const std::string& name : names) {
    if (sys::internal::Utf16Length(name) > sys::internal::kMaxKeyNameLength) std::abort();
    sys::internal::FoldName(name);
  }
  const DWORD checked = sys::internal::CheckValueName(value_name);
  sys::internal::FoldName(value_name);

  sys::HKEY key = nullptr;
  const std::string full = "Software\\Fuzz\\" + path;
  if (sys::RegCreateKeyEx(sys::HKEY_CURRENT_USER, full, sys::KEY_ALL_ACCESS, &key) != 0) return 0;
  // A path the rules refused must not have been created.
  if (split != 0) std::abort();
  const std::string stored = "value";
  const LONG set = sys::RegSetValueEx(key, value_name, sys::REG_BINARY,
                                      reinterpret_cast<const BYTE*>(stored.data()),
                                      static_cast<DWORD>(stored.size()));
  if (set == 0) {
    if (checked != 0) std::abort();
    std::string read(stored.size(), '\0');
    DWORD read_size = static_cast<DWORD>(read.size());
    DWORD type = 0;
    if (sys::RegQueryValueEx(key, value_name, &type, reinterpret_cast<BYTE*>(read.data()),
                             &read_size) != 0 ||
        read != stored || type != sys::REG_BINARY) {
      std::abort();
    }
    std::string listed;
    for (DWORD i = 0; sys::RegEnumValue(key, i, &listed, nullptr) == 0; ++i) {
    }
    if (sys::RegDeleteValue(key, value_name) != 0) std::abort();
  }
  sys::RegCloseKey(key);
  return 0;
}
