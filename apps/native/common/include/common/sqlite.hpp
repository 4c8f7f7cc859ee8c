// A thin RAII layer over the SQLite C library.
//
// Every failure is an error value carrying SQLite's own error text
// (sqlite3_errmsg of the connection), unchanged. Nothing throws.
//
// Text and blob parameters are copied when bound, so any argument is safe to
// bind. The one exception, for sealed documents of many megabytes, is
// bind_blob_in_place: it reads a named string in place and cannot be given a
// temporary.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tallowmere::sqlite {

using Error = std::string;
template <class T>
using Result = std::expected<T, Error>;

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1. Binding failures show up at step().
  // Text and blob values are copied.
  Statement& bind_text(int index, std::string_view text);
  Statement& bind_blob(int index, std::string_view bytes);
  // Not copied: `bytes` must stay alive and unchanged until the statement is
  // stepped to completion, reset or destroyed. A temporary is refused when
  // compiling.
  Statement& bind_blob_in_place(int index, const std::string& bytes);
  Statement& bind_blob_in_place(int index, const std::string&& bytes) = delete;
  Statement& bind_int64(int index, std::int64_t value);
  Statement& bind_null(int index);
  // Text, or SQL NULL when absent.
  Statement& bind_optional_text(int index, const std::optional<std::string>& text);

  // One step: true when a row is available, false when the statement is done.
  Result<bool> step();
  // Steps to completion, ignoring any rows.
  Result<void> run();
  void reset();

  int column_type(int index) const;  // SQLITE_INTEGER, SQLITE_TEXT, ...
  bool column_is_null(int index) const;
  std::int64_t column_int64(int index) const;
  // Views valid until the next step, reset or destruction.
  std::string_view column_text(int index) const;
  std::string_view column_blob(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Statement& blob(int index, std::string_view bytes, void (*lifetime)(void*));
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_rc_ = 0;  // first failing bind, reported by step()
};

class Database {
 public:
  Database() = default;
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // sqlite3_open_v2 with the given flags (SQLITE_OPEN_*). Extended result
  // codes are switched on.
  static Result<Database> open(const std::string& path, int flags);

  // Runs one or more statements separated by semicolons.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  Result<void> busy_timeout(int milliseconds);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  bool in_transaction() const;
  std::string error_message() const;
  int extended_error_code() const;

  // Reads a whole BLOB or TEXT value of a row through incremental I/O,
  // straight from the pages into `out` (no intermediate copy of the value).
  // Run it inside the transaction that found the row id.
  Result<void> read_blob(std::string_view table, std::string_view column, std::int64_t rowid, std::string& out);

  // Column names of a table (PRAGMA table_info). Rows that cannot be read
  // are skipped when `skip_bad_rows`, else they fail the call.
  Result<std::vector<std::string>> table_columns(std::string_view table, bool skip_bad_rows);

  sqlite3* handle() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A transaction that rolls back on destruction unless committed. A failing
// rollback is ignored.
class Transaction {
 public:
  enum class Kind { Deferred, Immediate };
  static Result<Transaction> begin(Database& db, Kind kind = Kind::Deferred);
  ~Transaction();
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Result<void> commit();
  void rollback() noexcept;

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_ = nullptr;
};

}  // namespace tallowmere::sqlite
