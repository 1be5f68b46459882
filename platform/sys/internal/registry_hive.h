// One registry hive: a SQLite database `registry.db` in a profile folder.
//
// Keys form a tree of rows (the hive's root is key 0); each key name and
// value name is kept as created and, beside it, in its folded form, which is
// what lookups compare. Key and value texts only ever travel as bound
// parameters; the file's path comes from the profile folder alone.
//
// Several processes may use one hive at once: every change runs in a
// transaction that takes the write lock at its start, and a busy connection
// waits (busy time-out) instead of failing. The database keeps the rollback
// journal, not a write-ahead log, so a user who may read the machine's
// profile but not write it can still read its hive.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/sys/internal/sqlite_handles.h"
#include "platform/sys/profiles.h"

namespace platform::sys::internal {

// A failure with the Windows code to report.
class RegistryError : public std::exception {
 public:
  explicit RegistryError(DWORD code) : m_code(code) {}
  DWORD Code() const { return m_code; }
  const char* what() const noexcept override { return "registry failure"; }

 private:
  DWORD m_code;
};

// The Windows code for a SQLite failure.
DWORD Win32ErrorFromSqlite(int code);

using KeyId = std::int64_t;
inline constexpr KeyId kRootKey = 0;

struct StoredValue {
  DWORD type = 0;
  std::string data;
};

// A connection to one hive file, shared by the key handles opened through it.
// Its members may be called from several threads.
class HiveDatabase {
 public:
  // Opens the hive of the profile. For writing, creates the profile folder,
  // the file and its tables when missing, and raises RegistryError
  // (ERROR_ACCESS_DENIED) when any of them cannot be written. For reading, a
  // missing file is an empty hive. ERROR_PATH_NOT_FOUND when the profile has
  // no folder. Raises RegistryError or SqliteError.
  static std::shared_ptr<HiveDatabase> Open(Profile profile, bool writable);

  Profile HiveProfile() const { return m_profile; }
  bool Writable() const { return m_writable; }

  // The key reached from `parent` through `names`; nothing when one is missing.
  std::optional<KeyId> FindKey(KeyId parent, const std::vector<std::string>& names);
  // The same, creating the missing keys in one transaction. `created` tells
  // whether the last key was new.
  KeyId CreateKey(KeyId parent, const std::vector<std::string>& names, bool& created);

  std::optional<StoredValue> QueryValue(KeyId key, std::string_view name);
  // Stores a value; a value of the same folded name is replaced, keeping its name.
  void SetValue(KeyId key, std::string_view name, const StoredValue& value);
  // False when there was no such value.
  bool DeleteValue(KeyId key, std::string_view name);

  // The name of the key's `index`-th subkey, in the order of folded names;
  // nothing past the last.
  std::optional<std::string> SubkeyName(KeyId key, std::int64_t index);
  // The name and type of the key's `index`-th value, in the order of folded
  // names; nothing past the last.
  std::optional<std::pair<std::string, DWORD>> ValueEntry(KeyId key, std::int64_t index);

 private:
  HiveDatabase(Profile profile, std::string file, bool writable)
      : m_profile(profile), m_file(std::move(file)), m_writable(writable) {}
  // The connection for reading; null while the file is missing or has no tables yet.
  sqlite3* ReadConnection();
  // The connection for writing (the tables exist).
  sqlite3* WriteConnection();
  void Connect(int flags);
  // The schema version; 0 for a file that has no tables yet.
  std::int64_t SchemaVersion();
  void CreateTables();

  Profile m_profile;
  std::string m_file;
  bool m_writable;
  std::mutex m_mutex;
  SqliteConnection m_connection;
  bool m_has_tables = false;
};

}  // namespace platform::sys::internal
