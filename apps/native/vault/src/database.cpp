#include "vault/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <thread>

#include "sync/vault_sync.hpp"

namespace tallowmere::vault {

namespace {

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::string errno_text(int error, const std::string& path) {
  return std::string(std::strerror(error)) + ": " + path;
}

// Creates every missing directory of `dir` with mode 0700 (the directory
// holds user documents, which a plain identity stores unencrypted).
std::expected<void, std::string> create_private_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(errno, partial.string()));
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return fail(errno_text(errno, dir.string()));
  if (!S_ISDIR(info.st_mode)) return fail(errno_text(ENOTDIR, dir.string()));
  return {};
}

// Takes group and other permissions away from an existing file.
std::expected<void, std::string> restrict_existing(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail(errno_text(errno, path));
  }
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), info.st_mode & 0700) != 0) {
    return fail(errno_text(errno, path));
  }
  return {};
}

// The database file is created 0600 before SQLite opens it; SQLite gives its
// write-ahead log and shared-memory files the database file's permissions.
std::expected<void, std::string> prepare_private_files(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno, path));
  ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (auto done = restrict_existing(path + suffix); !done) return done;
  }
  return {};
}

constexpr const char* kSchema = R"sql(
  PRAGMA journal_mode = WAL;
  PRAGMA foreign_keys = ON;
  CREATE TABLE IF NOT EXISTS native_vault_identity (
    user_id TEXT PRIMARY KEY NOT NULL,
    salt BLOB NOT NULL,
    verifier_nonce BLOB NOT NULL,
    verifier_ciphertext BLOB NOT NULL,
    encryption_enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
  );
  CREATE TABLE IF NOT EXISTS native_private_vault (
    workspace_id TEXT PRIMARY KEY NOT NULL,
    user_id TEXT NOT NULL REFERENCES native_vault_identity(user_id) ON DELETE CASCADE,
    nonce BLOB NOT NULL,
    ciphertext BLOB NOT NULL,
    updated_at TEXT NOT NULL
  );
  CREATE INDEX IF NOT EXISTS native_private_vault_user_id_idx ON native_private_vault(user_id);
)sql";

}  // namespace

std::expected<sqlite::Database, std::string> open_connection(const std::string& path, bool foreign_keys) {
  auto db = sqlite::Database::open(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return fail(db.error());
  if (auto timeout = db->busy_timeout(kBusyTimeoutMs); !timeout) return fail(timeout.error());
  // Freed pages and cells are overwritten with zeros, so that a replaced or
  // re-sealed document leaves no readable copy behind (this SQLite build
  // already defaults to it; the pragma keeps it so whatever the build).
  if (auto secure = db->exec("PRAGMA secure_delete = ON"); !secure) return fail(secure.error());
  if (foreign_keys) {
    if (auto fk = db->exec("PRAGMA foreign_keys = ON"); !fk) return fail(fk.error());
  }
  return std::move(*db);
}

std::expected<void, std::string> initialize_database(const std::string& path) {
  const std::filesystem::path file(path);
  if (file.has_parent_path()) {
    if (auto dirs = create_private_directories(file.parent_path()); !dirs) return dirs;
  }
  if (auto files = prepare_private_files(path); !files) return files;

  auto db = open_connection(path, /*foreign_keys=*/false);
  if (!db) return fail(db.error());
  // Switching a new file to write-ahead logging takes the file for itself and
  // answers "database is locked" at once, without the busy wait, while another
  // start has it open: try again within the same 5,000 ms.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    auto schema = db->exec(kSchema);
    if (schema) break;
    if ((db->extended_error_code() & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= give_up)
      return fail(schema.error());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // A checkpoint that readers kept from completing in an earlier run (for
  // example after documents were re-sealed) is finished here; a busy file
  // leaves it for the next start.
  (void)db->exec("PRAGMA wal_checkpoint(TRUNCATE)");

  if (auto sync = vault_sync::initialize(*db); !sync) return fail(std::string(vault_sync::kStorageUnavailable));

  auto columns = db->table_columns("native_vault_identity", /*skip_bad_rows=*/true);
  if (!columns) return fail(columns.error());
  bool has_flag = false;
  for (const auto& column : *columns) has_flag = has_flag || column == "encryption_enabled";
  if (!has_flag) {
    auto added = db->exec("ALTER TABLE native_vault_identity ADD COLUMN encryption_enabled INTEGER NOT NULL DEFAULT 1");
    if (!added) return fail(added.error());
  }
  return {};
}

}  // namespace tallowmere::vault
