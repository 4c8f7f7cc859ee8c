/*
 * Wraps SQLite connections, prepared statements and transactions in move-only owners that report
 * failures as values. A Database prepares a Statement, whose bind calls can be chained because a
 * failure is remembered in bind_rc_ and reported by the next step. A Transaction keeps a pointer
 * to its Database, so that object must neither be moved nor destroyed while the transaction is
 * open. Handles are closed with sqlite3_close_v2, which lets a connection linger until its last
 * statement is finalized, so the two may be destroyed in either order.
 */
#include "common/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace tallowmere::sqlite {

namespace {

// SQLite leaves the handle null when it cannot allocate a connection, hence the fixed text.
// Otherwise the message is the connection's current one, which later calls can replace.
std::unexpected<Error> error_of(sqlite3* db) {
  if (db == nullptr) return std::unexpected(Error("out of memory"));
  return std::unexpected(Error(sqlite3_errmsg(db)));
}

}  // namespace

// ---------------------------------------------------------------- Statement

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_rc_(std::exchange(other.bind_rc_, 0)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_rc_ = std::exchange(other.bind_rc_, 0);
  }
  return *this;
}

Statement& Statement::bind_text(int index, std::string_view text) {
  // A null data pointer would bind NULL; an empty text must stay a text.
  static const char kEmpty[] = "";
  const char* data = text.data() != nullptr ? text.data() : kEmpty;
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text may go away as soon as
  // this returns.
  const int rc = sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  // Only the first failure is kept, as later ones in a chain would hide the cause.
  if (rc != SQLITE_OK && bind_rc_ == 0) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) { return blob(index, bytes, SQLITE_TRANSIENT); }

// SQLite reads straight from the string here, which saves a copy of a large value. The string must
// stay alive and unchanged until the parameter is bound again, reset clears it, or the statement
// is finalized.
Statement& Statement::bind_blob_in_place(int index, const std::string& bytes) {
  return blob(index, bytes, SQLITE_STATIC);
}

Statement& Statement::blob(int index, std::string_view bytes, void (*lifetime)(void*)) {
  int rc;
  if (bytes.empty()) {
    // An empty view may carry a null pointer, which would bind NULL; a zeroblob of length 0 stays
    // a blob.
    rc = sqlite3_bind_zeroblob(stmt_, index, 0);
  } else {
    rc = sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), lifetime);
  }
  if (rc != SQLITE_OK && bind_rc_ == 0) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_int64(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && bind_rc_ == 0) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && bind_rc_ == 0) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_optional_text(int index, const std::optional<std::string>& text) {
  if (text) return bind_text(index, *text);
  return bind_null(index);
}

Result<bool> Statement::step() {
  // A statement with a failed bind is never executed. The text comes from the saved code, since
  // later calls on the connection may have replaced its message.
  if (bind_rc_ != 0) return std::unexpected(Error(sqlite3_errstr(bind_rc_)));
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return error_of(db_);
}

// Steps to the end and discards the rows, so it suits statements run for their effect.
Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  // The result is ignored because sqlite3_reset only repeats the error of the last step, which
  // step has already returned.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = 0;
}

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

bool Statement::column_is_null(int index) const { return column_type(index) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string_view Statement::column_text(int index) const {
  // The text is fetched before its length: the fetch may convert the value to UTF-8, and the byte
  // count must be that of the converted form. The view points into SQLite's memory and ends with
  // the next step, reset or finalize.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(size)};
}

std::string_view Statement::column_blob(int index) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  // SQLite answers null for a blob of length zero as well as for NULL; column_is_null tells them
  // apart.
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(size)};
}

// ---------------------------------------------------------------- Database

Database::~Database() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Result<Database> Database::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. Its message is read before the close, because
    // the text belongs to the handle.
    Error text = db != nullptr ? Error(sqlite3_errmsg(db)) : Error(sqlite3_errstr(rc));
    if (db != nullptr) sqlite3_close_v2(db);
    return std::unexpected(std::move(text));
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Result<void> Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise. It runs every
  // statement in the text, while prepare compiles just the first.
  std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    Error error = message != nullptr ? Error(message) : Error(sqlite3_errmsg(db_));
    sqlite3_free(message);
    return std::unexpected(std::move(error));
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt != nullptr) sqlite3_finalize(stmt);
    return error_of(db_);
  }
  return Statement(db_, stmt);
}

Result<void> Database::busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return error_of(db_);
  return {};
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::string Database::error_message() const { return sqlite3_errmsg(db_); }

int Database::extended_error_code() const { return sqlite3_extended_errcode(db_); }

Result<void> Database::read_blob(std::string_view table, std::string_view column, std::int64_t rowid,
                                std::string& out) {
  const std::string table_name(table);
  const std::string column_name(column);
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db_, "main", table_name.c_str(), column_name.c_str(), rowid, 0, &blob) != SQLITE_OK) {
    if (blob != nullptr) sqlite3_blob_close(blob);
    return error_of(db_);
  }
  const int size = sqlite3_blob_bytes(blob);
  // Sets the length without zero-filling first, because the read below overwrites all of it.
  out.resize_and_overwrite(static_cast<std::size_t>(size),
                           [size](char*, std::size_t) { return static_cast<std::size_t>(size); });
  const int rc = size > 0 ? sqlite3_blob_read(blob, out.data(), size, 0) : SQLITE_OK;
  sqlite3_blob_close(blob);
  if (rc != SQLITE_OK) {
    out.clear();
    return error_of(db_);
  }
  return {};
}

Result<std::vector<std::string>> Database::table_columns(std::string_view table, bool skip_bad_rows) {
  // The table name is one of this program's own constants, never outside input;
  // it is still quoted as an identifier.
  std::string quoted = "\"";
  // Doubles embedded quotes, so a"b becomes "a""b" as an identifier.
  for (char c : table) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  auto stmt = prepare("PRAGMA table_info(" + quoted + ")");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<std::string> columns;
  for (;;) {
    auto row = stmt->step();
    // With skip_bad_rows a failing step ends the listing and the names read so far are returned;
    // stepping on could fail in the same way forever.
    if (!row) {
      if (skip_bad_rows) break;
      return std::unexpected(row.error());
    }
    if (!*row) break;
    // Column 1 of table_info is the column's name. The type is checked before column_text, which
    // could convert the value. A table that does not exist gives no rows and so an empty list.
    if (stmt->column_type(1) != SQLITE_TEXT) {
      if (skip_bad_rows) continue;
      return std::unexpected(Error("table_info column name is not text"));
    }
    columns.emplace_back(stmt->column_text(1));
  }
  return columns;
}

// ---------------------------------------------------------------- Transaction

Result<Transaction> Transaction::begin(Database& db, Kind kind) {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here; DEFERRED takes locks
  // only at the first read or write.
  auto result = db.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!result) return std::unexpected(result.error());
  return Transaction(&db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit() {
  if (db_ == nullptr) return std::unexpected(Error("no transaction is active"));
  auto result = db_->exec("COMMIT");
  if (!result) {
    // A COMMIT refused because the database is busy leaves the transaction open, so it is ended
    // here. The caller still gets the error of the COMMIT.
    rollback();
    return result;
  }
  db_ = nullptr;
  return {};
}

void Transaction::rollback() noexcept {
  if (db_ == nullptr) return;
  // SQLite rolls back by itself after some errors, such as a full disk, and a second ROLLBACK
  // would then fail.
  if (db_->in_transaction()) (void)db_->exec("ROLLBACK");
  db_ = nullptr;
}

}  // namespace tallowmere::sqlite
