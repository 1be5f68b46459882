// SQLite owners and checked calls.
#include "platform/sys/internal/sqlite_handles.h"

#include "platform/sys/last_error.h"
#include "platform/sys/module.h"

namespace platform::sys::internal {
namespace {

// Loads SQLite's functions at run time and wraps them so that a failing call becomes an exception
// and each handle has an owner. Other code here reaches SQLite through the one table that Sqlite()
// fills. A caller opens a connection, prepares statements on it, binds, steps and reads columns,
// with a transaction around them where needed. Statements and transactions keep a bare pointer to
// the connection, so it must stay open while they are in use.
void Check(const char* function, int code) {
  if (code != SQLITE_OK) throw SqliteError(function, code);
}

}  // namespace

SqliteError::SqliteError(const char* function, int code)
    : std::runtime_error(std::string(function) + ": " + Sqlite().errstr(code)), m_code(code) {}

SqliteError::SqliteError(const std::string& reason, int code)
    : std::runtime_error(reason), m_code(code) {}

// If the loader throws, the static stays uninitialised, so the next call tries again. Once it
// succeeds, every thread shares the same table.
const SqliteLibrary& Sqlite() {
  static const SqliteLibrary library = [] {
    SqliteLibrary table{};
    void* handle = LoadResidentModule(VARNOCK_SQLITE_SONAME);
    const bool resolved =
        handle != nullptr && ResolveSymbol(handle, "sqlite3_open_v2", table.open_v2) &&
        ResolveSymbol(handle, "sqlite3_close_v2", table.close_v2) &&
        ResolveSymbol(handle, "sqlite3_extended_result_codes", table.extended_result_codes) &&
        ResolveSymbol(handle, "sqlite3_errstr", table.errstr) &&
        ResolveSymbol(handle, "sqlite3_errcode", table.errcode) &&
        ResolveSymbol(handle, "sqlite3_busy_timeout", table.busy_timeout) &&
        ResolveSymbol(handle, "sqlite3_db_readonly", table.db_readonly) &&
        ResolveSymbol(handle, "sqlite3_exec", table.exec) &&
        ResolveSymbol(handle, "sqlite3_prepare_v2", table.prepare_v2) &&
        ResolveSymbol(handle, "sqlite3_finalize", table.finalize) &&
        ResolveSymbol(handle, "sqlite3_reset", table.reset) &&
        ResolveSymbol(handle, "sqlite3_step", table.step) &&
        ResolveSymbol(handle, "sqlite3_bind_int64", table.bind_int64) &&
        ResolveSymbol(handle, "sqlite3_bind_blob64", table.bind_blob64) &&
        ResolveSymbol(handle, "sqlite3_column_int64", table.column_int64) &&
        ResolveSymbol(handle, "sqlite3_column_blob", table.column_blob) &&
        ResolveSymbol(handle, "sqlite3_column_bytes", table.column_bytes) &&
        ResolveSymbol(handle, "sqlite3_changes", table.changes) &&
        ResolveSymbol(handle, "sqlite3_last_insert_rowid", table.last_insert_rowid);
    if (!resolved) {
      // The std::string argument picks the constructor that doesn't call errstr. The other one
      // would re-enter Sqlite() while its static is still being initialised.
      throw SqliteError("SQLite cannot be loaded: " + LastErrorReason(), SQLITE_CANTOPEN);
    }
    return table;
  }();
  return library;
}

SqliteConnection OpenSqliteConnection(const std::string& file, int flags) {
  sqlite3* raw = nullptr;
  const int code = Sqlite().open_v2(file.c_str(), &raw, flags, nullptr);
  SqliteConnection connection(raw);  // owns the handle even when the open failed
  Check("sqlite3_open_v2", code);
  // From here on, failures carry extended codes, with the primary code in the low byte: 517
  // (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5, SQLITE_BUSY.
  Check("sqlite3_extended_result_codes", Sqlite().extended_result_codes(raw, 1));
  return connection;
}

SqliteStatement::SqliteStatement(sqlite3* connection, std::string_view sql)
    : m_connection(connection) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed because a string_view need not end in a zero byte. With no tail pointer
  // requested, text after the first statement is ignored.
  const int code =
      Sqlite().prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  m_statement.reset(raw);
  Check("sqlite3_prepare_v2", code);
}

// Binding is refused, and so raises, on a statement that has been stepped but not reset.
void SqliteStatement::Bind(int index, std::int64_t value) {
  Check("sqlite3_bind_int64", Sqlite().bind_int64(m_statement.get(), index, value));
}

void SqliteStatement::BindBlob(int index, std::string_view bytes) {
  // A zero-length BLOB with a null pointer would bind NULL; bind "" instead.
  const char* data = bytes.empty() ? "" : bytes.data();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away before Step.
  Check("sqlite3_bind_blob64",
        Sqlite().bind_blob64(m_statement.get(), index, data, bytes.size(), SQLITE_TRANSIENT));
}

bool SqliteStatement::Step() {
  const int code = Sqlite().step(m_statement.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  throw SqliteError("sqlite3_step", code);
}

void SqliteStatement::Run() {
  while (Step()) {
  }
}

// Bindings survive a reset, so a parameter that isn't bound again keeps its earlier value.
void SqliteStatement::Reset() {
  // A failure of the last step was already raised by Step; reset only rearms.
  Sqlite().reset(m_statement.get());
}

std::int64_t SqliteStatement::ColumnInt(int column) const {
  return Sqlite().column_int64(m_statement.get(), column);
}

std::string SqliteStatement::ColumnBytes(int column) const {
  const void* data = Sqlite().column_blob(m_statement.get(), column);
  // The size is asked for after the blob, so that it describes the form column_blob returned.
  const int size = Sqlite().column_bytes(m_statement.get(), column);
  if (data == nullptr) {
    // Null also stands for SQL NULL and for a zero-length BLOB, which both give ""; only the error
    // code tells an allocation failure apart.
    if (Sqlite().errcode(m_connection) == SQLITE_NOMEM) {
      throw SqliteError("sqlite3_column_blob", SQLITE_NOMEM);
    }
    return {};
  }
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

SqliteTransaction::SqliteTransaction(sqlite3* connection, Kind kind) : m_connection(connection) {
  // If BEGIN raises, the object was never constructed, so no ROLLBACK follows.
  SqliteStatement(connection, kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN").Run();
}

SqliteTransaction::~SqliteTransaction() {
  // The result is ignored because a destructor must not throw, and SQLite may already have rolled
  // back by itself after some errors.
  if (m_open) Sqlite().exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit() {
  SqliteStatement(m_connection, "COMMIT").Run();
  // Reached only when COMMIT succeeded; if it raised, the destructor still rolls back.
  m_open = false;
}

}  // namespace platform::sys::internal
