/*
 * Keeps settings, consents, paired clients and the event log in SQLite, and makes the ids,
 * timestamps and token hashes stored there. Callers get a connection from open_connection and pass
 * it in; initialize_tables must have run once on that database, or the queries find no tables.
 * Database errors are returned as text, while a setting that does not exist is an empty optional.
 */
#include "mcp/store.hpp"

#include <chrono>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/time.hpp"

namespace tallowmere::local_mcp {

std::expected<void, std::string> initialize_tables(sqlite::Database& db) {
  static constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS local_mcp_settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS local_mcp_consents (
  user_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  workspace_name TEXT NOT NULL,
  version TEXT NOT NULL,
  accepted_at TEXT NOT NULL,
  PRIMARY KEY (user_id, workspace_id)
);
CREATE TABLE IF NOT EXISTS local_mcp_clients (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  workspace_name TEXT NOT NULL,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  last_used_at TEXT
);
CREATE TABLE IF NOT EXISTS local_mcp_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  user_id TEXT NOT NULL,
  client_name TEXT NOT NULL,
  workspace_name TEXT NOT NULL,
  event TEXT NOT NULL,
  tool TEXT,
  success INTEGER NOT NULL
);
)sql";
  if (auto r = db.exec(kSchema); !r) return r;
  // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so this column is added
  // separately, for new tables too. The look at the columns comes first because adding one twice
  // is an error. Existing rows get 0, which reads as not allowed.
  auto columns = db.table_columns("local_mcp_consents", false);
  if (!columns) return std::unexpected(columns.error());
  for (const auto& name : *columns)
    if (name == "allow_scenario_write") return {};
  return db.exec("ALTER TABLE local_mcp_consents ADD COLUMN allow_scenario_write INTEGER NOT NULL DEFAULT 0");
}

std::expected<sqlite::Database, std::string> open_connection(const std::string& path) {
  auto db = sqlite::Database::open(path, kConnectionFlags);
  if (!db) return std::unexpected(db.error());
  // Makes SQLite wait for another connection's lock instead of failing at once; callers open
  // connections of their own, so writes can meet.
  if (auto r = db->busy_timeout(kBusyTimeoutMs); !r) return std::unexpected(r.error());
  return db;
}

std::expected<std::optional<std::string>, std::string> setting(sqlite::Database& db, std::string_view key) {
  auto stmt = db.prepare("SELECT value FROM local_mcp_settings WHERE key = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_text(1, key);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(std::string(stmt->column_text(0)));
}

std::expected<void, std::string> set_setting(sqlite::Database& db, std::string_view key, std::string_view value) {
  auto stmt = db.prepare(
      "INSERT INTO local_mcp_settings (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_text(1, key).bind_text(2, value);
  return stmt->run();
}

std::expected<void, std::string> log_event(sqlite::Database& db, std::string_view user_id,
                                           std::string_view client_name, std::string_view workspace_name,
                                           std::string_view event, const std::optional<std::string>& tool,
                                           bool success) {
  std::string at = now();
  {
    auto insert = db.prepare(
        "INSERT INTO local_mcp_log (at, user_id, client_name, workspace_name, event, tool, success) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) return std::unexpected(insert.error());
    insert->bind_text(1, at)
        .bind_text(2, user_id)
        .bind_text(3, client_name)
        .bind_text(4, workspace_name)
        .bind_text(5, event)
        .bind_optional_text(6, tool)
        .bind_int64(7, success ? 1 : 0);
    if (auto r = insert->run(); !r) return r;
  }
  // The cutoff is compared with the stored times as text, so both must come from the same
  // formatter.
  std::string cutoff =
      common::rfc3339_seconds(common::now() - std::chrono::seconds(kLogKeepSeconds));
  // Runs after each insert and drops rows that are too old or too far behind the newest id. If 500
  // rows were kept and the newest id were 1200, ids up to 700 would go.
  auto prune = db.prepare(
      "DELETE FROM local_mcp_log WHERE at < ?1 "
      "OR id <= (SELECT COALESCE(MAX(id), 0) FROM local_mcp_log) - ?2");
  if (!prune) return std::unexpected(prune.error());
  prune->bind_text(1, cutoff).bind_int64(2, kLogKeepRows);
  return prune->run();
}

std::string now() { return common::rfc3339_seconds(common::now()); }

// The 12 random bytes become 16 characters, with no padding needed.
std::expected<std::string, std::string> new_id() {
  auto bytes = crypto::random_bytes(12);
  if (!bytes) return std::unexpected(bytes.error());
  return common::base64url_encode(*bytes);
}

// No salt is added: equal tokens must give equal hashes, since clients are found by comparing
// them.
std::string hash_token(std::string_view token) { return crypto::sha256_hex(token); }

}  // namespace tallowmere::local_mcp
