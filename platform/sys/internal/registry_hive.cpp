// The hive database: schema, key tree and values.
#include "platform/sys/internal/registry_hive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/base/error_codes.h"
#include "platform/sys/internal/registry_names.h"
#include "platform/sys/last_error.h"

namespace platform::sys::internal {
namespace {

constexpr std::int64_t kSchemaVersion = 1;
// Long enough for another process's burst of writes; a reader or writer
// waits this long for a lock before the call fails with ERROR_BUSY.
constexpr int kBusyTimeoutMs = 30000;

constexpr const char* kCreateTables[] = {
    "CREATE TABLE registry_keys ("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " folded_name BLOB NOT NULL,"
    " UNIQUE (parent, folded_name))",
    "CREATE TABLE registry_values ("
    " key INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " folded_name BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (key, folded_name)) WITHOUT ROWID",
    "PRAGMA user_version = 1",
};

constexpr const char* kFindKey =
    "SELECT id FROM registry_keys WHERE parent = ?1 AND folded_name = ?2";
constexpr const char* kInsertKey =
    "INSERT INTO registry_keys (parent, name, folded_name) VALUES (?1, ?2, ?3)";
constexpr const char* kQueryValue =
    "SELECT type, data FROM registry_values WHERE key = ?1 AND folded_name = ?2";
constexpr const char* kSetValue =
    "INSERT INTO registry_values (key, name, folded_name, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT (key, folded_name) DO UPDATE SET type = excluded.type, data = excluded.data";
constexpr const char* kDeleteValue =
    "DELETE FROM registry_values WHERE key = ?1 AND folded_name = ?2";
constexpr const char* kSubkeyAt =
    "SELECT name FROM registry_keys WHERE parent = ?1 ORDER BY folded_name LIMIT 1 OFFSET ?2";
constexpr const char* kValueAt =
    "SELECT name, type FROM registry_values WHERE key = ?1 ORDER BY folded_name LIMIT 1 OFFSET ?2";

bool Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The key below `parent` named `name`, through a prepared kFindKey statement.
std::optional<KeyId> FindChild(SqliteStatement& find, KeyId parent, const std::string& name) {
  find.Reset();
  find.Bind(1, parent);
  find.BindBlob(2, FoldName(name));
  std::optional<KeyId> child;
  if (find.Step()) child = find.ColumnInt(0);
  find.Reset();  // a statement left on a row would keep its read open
  return child;
}

// The row at `index` of a listing below `key` (a kSubkeyAt or kValueAt
// statement), as `read` takes it; none without a hive or past the end.
template <typename Read>
auto RowAt(sqlite3* connection, const char* listing, KeyId key, std::int64_t index, Read read)
    -> std::optional<decltype(read(std::declval<SqliteStatement&>()))> {
  if (connection == nullptr) return std::nullopt;
  SqliteStatement row(connection, listing);
  row.Bind(1, key);
  row.Bind(2, index);
  if (!row.Step()) return std::nullopt;
  return read(row);
}

}  // namespace

DWORD Win32ErrorFromSqlite(int code) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_BADDB;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

std::shared_ptr<HiveDatabase> HiveDatabase::Open(Profile profile, bool writable) {
  const std::optional<std::string> folder = ProfileFolder(profile);
  if (!folder) throw RegistryError(ERROR_PATH_NOT_FOUND);
  std::shared_ptr<HiveDatabase> hive(new HiveDatabase(profile, *folder + "/registry.db", writable));
  if (!writable) return hive;  // connects once the file is there

  // The journal beside the file needs a writable folder as much as the file does.
  if (!CreateProfileFolder(profile) || ::access(folder->c_str(), W_OK | X_OK) != 0 ||
      (Exists(hive->m_file) && ::access(hive->m_file.c_str(), W_OK) != 0)) {
    throw RegistryError(ERROR_ACCESS_DENIED);
  }
  const bool created = !Exists(hive->m_file);
  hive->Connect(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // SQLite makes the file 0644 less the umask, and its journals with the
  // file's mode: every user reads the machine's settings, whatever the umask
  // of the one who wrote them first.
  if (created && profile == Profile::kLocalMachine && ::chmod(hive->m_file.c_str(), 0644) != 0) {
    throw RegistryError(Win32ErrorFromErrno(errno));
  }
  // SQLite falls back to reading when it may not write the file.
  if (Sqlite().db_readonly(hive->m_connection.get(), "main") != 0) {
    throw RegistryError(ERROR_ACCESS_DENIED);
  }
  if (hive->SchemaVersion() != kSchemaVersion) hive->CreateTables();
  hive->m_has_tables = true;
  return hive;
}

void HiveDatabase::Connect(int flags) {
  m_connection = OpenSqliteConnection(m_file, flags);
  Sqlite().busy_timeout(m_connection.get(), kBusyTimeoutMs);
}

std::int64_t HiveDatabase::SchemaVersion() {
  SqliteStatement version(m_connection.get(), "PRAGMA user_version");
  return version.Step() ? version.ColumnInt(0) : 0;
}

void HiveDatabase::CreateTables() {
  SqliteTransaction transaction(m_connection.get(), SqliteTransaction::Kind::kWrite);
  // Another process may have created them while this one waited for the lock.
  const std::int64_t version = SchemaVersion();
  if (version == kSchemaVersion) return;
  if (version != 0) throw RegistryError(ERROR_BADDB);
  for (const char* sql : kCreateTables) SqliteStatement(m_connection.get(), sql).Run();
  transaction.Commit();
}

sqlite3* HiveDatabase::ReadConnection() {
  if (!m_connection) {
    if (!Exists(m_file)) return nullptr;
    Connect(SQLITE_OPEN_READONLY);
  }
  if (!m_has_tables) {
    const std::int64_t version = SchemaVersion();
    if (version == 0) return nullptr;
    if (version != kSchemaVersion) throw RegistryError(ERROR_BADDB);
    m_has_tables = true;
  }
  return m_connection.get();
}

sqlite3* HiveDatabase::WriteConnection() {
  if (!m_writable) throw RegistryError(ERROR_ACCESS_DENIED);
  return m_connection.get();
}

std::optional<KeyId> HiveDatabase::FindKey(KeyId parent, const std::vector<std::string>& names) {
  std::lock_guard lock(m_mutex);
  if (names.empty()) return parent;
  sqlite3* connection = ReadConnection();
  if (connection == nullptr) return std::nullopt;
  SqliteTransaction transaction(connection, SqliteTransaction::Kind::kRead);
  SqliteStatement find(connection, kFindKey);
  KeyId key = parent;
  for (const std::string& name : names) {
    const std::optional<KeyId> child = FindChild(find, key, name);
    if (!child) return std::nullopt;
    key = *child;
  }
  return key;
}

KeyId HiveDatabase::CreateKey(KeyId parent, const std::vector<std::string>& names, bool& created) {
  std::lock_guard lock(m_mutex);
  created = false;
  if (names.empty()) return parent;
  sqlite3* connection = WriteConnection();
  SqliteTransaction transaction(connection, SqliteTransaction::Kind::kWrite);
  SqliteStatement find(connection, kFindKey);
  SqliteStatement insert(connection, kInsertKey);
  KeyId key = parent;
  for (const std::string& name : names) {
    if (const std::optional<KeyId> child = FindChild(find, key, name)) {
      key = *child;
      created = false;
      continue;
    }
    insert.Reset();
    insert.Bind(1, key);
    insert.BindBlob(2, name);
    insert.BindBlob(3, FoldName(name));
    insert.Run();
    key = Sqlite().last_insert_rowid(connection);
    created = true;
  }
  transaction.Commit();
  return key;
}

std::optional<StoredValue> HiveDatabase::QueryValue(KeyId key, std::string_view name) {
  std::lock_guard lock(m_mutex);
  sqlite3* connection = ReadConnection();
  if (connection == nullptr) return std::nullopt;
  SqliteStatement query(connection, kQueryValue);
  query.Bind(1, key);
  query.BindBlob(2, FoldName(name));
  if (!query.Step()) return std::nullopt;
  return StoredValue{static_cast<DWORD>(query.ColumnInt(0)), query.ColumnBytes(1)};
}

void HiveDatabase::SetValue(KeyId key, std::string_view name, const StoredValue& value) {
  std::lock_guard lock(m_mutex);
  sqlite3* connection = WriteConnection();
  SqliteTransaction transaction(connection, SqliteTransaction::Kind::kWrite);
  SqliteStatement set(connection, kSetValue);
  set.Bind(1, key);
  set.BindBlob(2, name);
  set.BindBlob(3, FoldName(name));
  set.Bind(4, value.type);
  set.BindBlob(5, value.data);
  set.Run();
  transaction.Commit();
}

bool HiveDatabase::DeleteValue(KeyId key, std::string_view name) {
  std::lock_guard lock(m_mutex);
  sqlite3* connection = WriteConnection();
  SqliteTransaction transaction(connection, SqliteTransaction::Kind::kWrite);
  SqliteStatement erase(connection, kDeleteValue);
  erase.Bind(1, key);
  erase.BindBlob(2, FoldName(name));
  erase.Run();
  const bool deleted = Sqlite().changes(connection) > 0;
  transaction.Commit();
  return deleted;
}

std::optional<std::string> HiveDatabase::SubkeyName(KeyId key, std::int64_t index) {
  std::lock_guard lock(m_mutex);
  return RowAt(ReadConnection(), kSubkeyAt, key, index,
               [](SqliteStatement& row) { return row.ColumnBytes(0); });
}

std::optional<std::pair<std::string, DWORD>> HiveDatabase::ValueEntry(KeyId key,
                                                                      std::int64_t index) {
  std::lock_guard lock(m_mutex);
  return RowAt(ReadConnection(), kValueAt, key, index, [](SqliteStatement& row) {
    return std::pair(row.ColumnBytes(0), static_cast<DWORD>(row.ColumnInt(1)));
  });
}

}  // namespace platform::sys::internal
