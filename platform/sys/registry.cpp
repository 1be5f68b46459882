// The registry functions over the hive databases: key handles, access
// checks and the translation of every failure into a Win32 code.
#include "platform/sys/registry.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/sys/internal/registry_hive.h"
#include "platform/sys/internal/registry_names.h"
#include "platform/sys/last_error.h"

namespace platform::sys {

struct RegistryKey {
  std::shared_ptr<internal::HiveDatabase> hive;
  internal::KeyId id;
  REGSAM access;
};

namespace {

using internal::HiveDatabase;
using internal::RegistryError;

// Rights that change a key or its values; asking for any of them needs a
// hive that can be written.
constexpr REGSAM kCreateLink = 0x0020;
constexpr REGSAM kDelete = 0x00010000;
constexpr REGSAM kWriteDac = 0x00040000;
constexpr REGSAM kWriteOwner = 0x00080000;
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | kCreateLink | kDelete | kWriteDac | kWriteOwner;

// A key to work from: an open key, or a root opened for this one call.
struct BaseKey {
  std::shared_ptr<HiveDatabase> hive;
  internal::KeyId id;
};

// A root's profile; nothing for a handle that is not a root.
std::optional<Profile> RootProfile(HKEY key) {
  if (key == HKEY_CURRENT_USER) return Profile::kCurrentUser;
  if (key == HKEY_LOCAL_MACHINE) return Profile::kLocalMachine;
  return std::nullopt;
}

// The other predefined roots of the platform (classes root, users, ...) have
// no hive here.
bool IsOtherRoot(HKEY key) {
  const auto value = reinterpret_cast<std::uintptr_t>(key);
  return value >= 0x80000000u && value <= 0x800000FFu;
}

void CheckHandle(HKEY key) {
  if (key == nullptr || (IsOtherRoot(key) && !RootProfile(key))) {
    throw RegistryError(ERROR_INVALID_HANDLE);
  }
}

// ERROR_ACCESS_DENIED unless the handle was opened with `right`; roots have every right.
void RequireAccess(HKEY key, REGSAM right) {
  CheckHandle(key);
  if (!RootProfile(key) && (key->access & right) != right) {
    throw RegistryError(ERROR_ACCESS_DENIED);
  }
}

// The key `key` as a base for an operation; `writable` asks for a
// connection that may write.
BaseKey Resolve(HKEY key, bool writable) {
  CheckHandle(key);
  if (const std::optional<Profile> profile = RootProfile(key)) {
    return {HiveDatabase::Open(*profile, writable), internal::kRootKey};
  }
  std::shared_ptr<HiveDatabase> hive = key->hive;
  if (writable && !hive->Writable()) hive = HiveDatabase::Open(hive->HiveProfile(), true);
  return {std::move(hive), key->id};
}

std::vector<std::string> KeyNames(std::string_view sub_key) {
  std::vector<std::string> names;
  if (const DWORD code = internal::SplitKeyPath(sub_key, names); code != ERROR_SUCCESS) {
    throw RegistryError(code);
  }
  return names;
}

void CheckValueName(std::string_view name) {
  if (const DWORD code = internal::CheckValueName(name); code != ERROR_SUCCESS) {
    throw RegistryError(code);
  }
}

// Runs one registry operation and turns whatever it raises into the Win32
// code it returns, which also becomes the thread's last error.
template <typename Operation>
LONG Guarded(Operation&& operation) {
  DWORD code = ERROR_SUCCESS;
  try {
    operation();
  } catch (const RegistryError& error) {
    code = error.Code();
  } catch (const internal::SqliteError& error) {
    code = internal::Win32ErrorFromSqlite(error.Code());
  } catch (const std::bad_alloc&) {
    code = ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::exception&) {
    code = ERROR_REGISTRY_IO_FAILED;
  }
  if (code != ERROR_SUCCESS) SetLastError(code);
  return static_cast<LONG>(code);
}

HKEY NewHandle(std::shared_ptr<HiveDatabase> hive, internal::KeyId id, REGSAM access) {
  return new RegistryKey{std::move(hive), id, access};
}

}  // namespace

LONG RegOpenKeyEx(HKEY key, std::string_view sub_key, REGSAM desired, HKEY* result) {
  return Guarded([&] {
    if (result == nullptr) throw RegistryError(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    const std::vector<std::string> names = KeyNames(sub_key);
    BaseKey base = Resolve(key, (desired & kWriteRights) != 0);
    const std::optional<internal::KeyId> id = base.hive->FindKey(base.id, names);
    if (!id) throw RegistryError(ERROR_FILE_NOT_FOUND);
    *result = NewHandle(std::move(base.hive), *id, desired);
  });
}

LONG RegCreateKeyEx(HKEY key, std::string_view sub_key, REGSAM desired, HKEY* result,
                    DWORD* disposition) {
  return Guarded([&] {
    if (result == nullptr) throw RegistryError(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    const std::vector<std::string> names = KeyNames(sub_key);
    BaseKey base = Resolve(key, true);
    bool created = false;
    const internal::KeyId id = base.hive->CreateKey(base.id, names, created);
    if (disposition != nullptr) {
      *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = NewHandle(std::move(base.hive), id, desired);
  });
}

LONG RegQueryValueEx(HKEY key, std::string_view value_name, DWORD* type, BYTE* data, DWORD* size) {
  return Guarded([&] {
    if (data != nullptr && size == nullptr) throw RegistryError(ERROR_INVALID_PARAMETER);
    CheckValueName(value_name);
    RequireAccess(key, KEY_QUERY_VALUE);
    const BaseKey base = Resolve(key, false);
    const std::optional<internal::StoredValue> value = base.hive->QueryValue(base.id, value_name);
    if (!value) throw RegistryError(ERROR_FILE_NOT_FOUND);
    if (type != nullptr) *type = value->type;
    if (size == nullptr) return;
    const auto needed = static_cast<DWORD>(value->data.size());
    const bool fits = needed <= *size;
    *size = needed;
    if (data == nullptr) return;
    if (!fits) throw RegistryError(ERROR_MORE_DATA);
    std::copy(value->data.begin(), value->data.end(), data);
  });
}

LONG RegSetValueEx(HKEY key, std::string_view value_name, DWORD type, const BYTE* data,
                   DWORD size) {
  return Guarded([&] {
    if (data == nullptr && size != 0) throw RegistryError(ERROR_INVALID_PARAMETER);
    CheckValueName(value_name);
    RequireAccess(key, KEY_SET_VALUE);
    const BaseKey base = Resolve(key, true);
    internal::StoredValue value{type, {}};
    if (size != 0) value.data.assign(reinterpret_cast<const char*>(data), size);
    base.hive->SetValue(base.id, value_name, value);
  });
}

LONG RegDeleteValue(HKEY key, std::string_view value_name) {
  return Guarded([&] {
    CheckValueName(value_name);
    RequireAccess(key, KEY_SET_VALUE);
    const BaseKey base = Resolve(key, true);
    if (!base.hive->DeleteValue(base.id, value_name)) throw RegistryError(ERROR_FILE_NOT_FOUND);
  });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, std::string* name) {
  return Guarded([&] {
    if (name == nullptr) throw RegistryError(ERROR_INVALID_PARAMETER);
    RequireAccess(key, KEY_ENUMERATE_SUB_KEYS);
    const BaseKey base = Resolve(key, false);
    std::optional<std::string> found = base.hive->SubkeyName(base.id, index);
    if (!found) throw RegistryError(ERROR_NO_MORE_ITEMS);
    *name = std::move(*found);
  });
}

LONG RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type) {
  return Guarded([&] {
    if (name == nullptr) throw RegistryError(ERROR_INVALID_PARAMETER);
    RequireAccess(key, KEY_QUERY_VALUE);
    const BaseKey base = Resolve(key, false);
    std::optional<std::pair<std::string, DWORD>> found = base.hive->ValueEntry(base.id, index);
    if (!found) throw RegistryError(ERROR_NO_MORE_ITEMS);
    *name = std::move(found->first);
    if (type != nullptr) *type = found->second;
  });
}

LONG RegCloseKey(HKEY key) {
  return Guarded([&] {
    CheckHandle(key);
    if (!RootProfile(key)) delete key;
  });
}

UniqueKey& UniqueKey::operator=(UniqueKey&& other) noexcept {
  if (this != &other) {
    Reset();
    m_key = other.Release();
  }
  return *this;
}

HKEY* UniqueKey::Receive() {
  Reset();
  return &m_key;
}

HKEY UniqueKey::Release() {
  HKEY key = m_key;
  m_key = nullptr;
  return key;
}

void UniqueKey::Reset() {
  if (m_key != nullptr) RegCloseKey(m_key);
  m_key = nullptr;
}

}  // namespace platform::sys
