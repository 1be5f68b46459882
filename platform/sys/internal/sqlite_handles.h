// SQLite, loaded when the first hive opens (most calls never read the
// registry), owners for its connections and statements, and the checked
// calls that turn a failing SQLite call into an exception naming the call
// and its code. Every statement is prepared once with its parameters bound,
// never built from data.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::sys::internal {

// A SQLite call that failed: the function's name and SQLite's extended code.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(const char* function, int code);
  // A failure of SQLite's own, with its reason.
  SqliteError(const std::string& reason, int code);
  int Code() const { return m_code; }

 private:
  int m_code;
};

// SQLite's entry points that the registry calls.
struct SqliteLibrary {
  decltype(&sqlite3_open_v2) open_v2;
  decltype(&sqlite3_close_v2) close_v2;
  decltype(&sqlite3_extended_result_codes) extended_result_codes;
  decltype(&sqlite3_errstr) errstr;
  decltype(&sqlite3_errcode) errcode;
  decltype(&sqlite3_busy_timeout) busy_timeout;
  decltype(&sqlite3_db_readonly) db_readonly;
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_prepare_v2) prepare_v2;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_reset) reset;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_bind_int64) bind_int64;
  decltype(&sqlite3_bind_blob64) bind_blob64;
  decltype(&sqlite3_column_int64) column_int64;
  decltype(&sqlite3_column_blob) column_blob;
  decltype(&sqlite3_column_bytes) column_bytes;
  decltype(&sqlite3_changes) changes;
  decltype(&sqlite3_last_insert_rowid) last_insert_rowid;
};

// The entry points, the library loaded on the first call; raises
// SqliteError (SQLITE_CANTOPEN, the loader's reason) when it cannot be.
const SqliteLibrary& Sqlite();

struct SqliteConnectionCloser {
  void operator()(sqlite3* connection) const { Sqlite().close_v2(connection); }
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteConnectionCloser>;

// Opens a database file with sqlite3_open_v2 and the given SQLITE_OPEN_* flags.
// Raises SqliteError when it cannot be opened.
SqliteConnection OpenSqliteConnection(const std::string& file, int flags);

// A prepared statement. Parameters are numbered from 1, columns from 0.
class SqliteStatement {
 public:
  // Raises SqliteError when the text does not prepare.
  SqliteStatement(sqlite3* connection, std::string_view sql);

  void Bind(int index, std::int64_t value);
  // Binds bytes as a BLOB, so any byte sequence (zeros, invalid UTF-8) is kept as given.
  void BindBlob(int index, std::string_view bytes);

  // Runs one step: true when a row is ready, false when the statement is done.
  // Raises SqliteError on failure.
  bool Step();
  // Steps to the end of a statement that returns no rows.
  void Run();
  // Makes the statement ready to run again with new bindings.
  void Reset();

  std::int64_t ColumnInt(int column) const;
  // A BLOB or TEXT column's bytes.
  std::string ColumnBytes(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { Sqlite().finalize(statement); }
  };
  sqlite3* m_connection;
  std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};

// A transaction that rolls back unless committed. A writing transaction takes
// the write lock at its start (BEGIN IMMEDIATE), so it waits in the busy
// handler instead of failing on a lock upgrade.
class SqliteTransaction {
 public:
  enum class Kind { kRead, kWrite };
  SqliteTransaction(sqlite3* connection, Kind kind);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  void Commit();

 private:
  sqlite3* m_connection;
  bool m_open = true;
};

}  // namespace platform::sys::internal
