// Shared helpers of the vault and sync tests: a scratch directory, direct
// database access and file inspection.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/sqlite.hpp"
#include "sync/vault_sync.hpp"
#include "vault/database.hpp"

namespace vault_test {

namespace fs = std::filesystem;
using tallowmere::sqlite::Database;

// Lets the vault and sync tests work on real files and look behind the vault functions. ScratchDir
// owns a uniquely named directory for as long as it lives, open_db gives a connection to a
// database in it, and the query helpers run SQL text on that connection. These database helpers
// turn an error into an exception carrying its message, so callers need no checks of their own.
// sample_binding supplies a valid starting value.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "tallowmere-vault-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so pattern needs a
    // writable buffer and holds the real path only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// A connection with foreign keys on (as every store operation has).
inline Database open_db(const std::string& path) {
  auto db = tallowmere::vault::open_connection(path, true);
  if (!db) throw std::runtime_error(db.error());
  return std::move(*db);
}

inline void exec(Database& db, const std::string& sql) {
  auto done = db.exec(sql);
  if (!done) throw std::runtime_error(sql + ": " + done.error());
}

// First column of the first row as bytes; none without a row.
inline std::optional<std::string> query_bytes(Database& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) throw std::runtime_error(sql + ": " + stmt.error());
  auto row = stmt->step();
  if (!row) throw std::runtime_error(sql + ": " + row.error());
  // step has two layers: an error was thrown above, while a false value means that the query ran
  // and found no row.
  if (!*row) return std::nullopt;
  // Copied because SQLite's column memory does not outlive the statement, which ends with this
  // function.
  return std::string(stmt->column_blob(0));
}

inline std::int64_t query_int(Database& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) throw std::runtime_error(sql + ": " + stmt.error());
  auto row = stmt->step();
  // Unlike query_bytes, a missing row is an error here too.
  if (!row || !*row) throw std::runtime_error(sql + ": no row");
  return stmt->column_int64(0);
}

inline std::string read_file(const std::string& path) {
  // A missing file reads as an empty string, just like an empty one.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline unsigned permissions(const std::string& path) {
  struct stat info {};
  // 0xFFFF cannot be mistaken for a mode, since the mask below leaves at most 07777, which is
  // 0x0FFF.
  if (::stat(path.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 07777;
}

// A binding that passes every rule, in the given mode.
inline tallowmere::vault_sync::Binding sample_binding(
    tallowmere::vault_sync::Mode mode = tallowmere::vault_sync::Mode::Edit, bool shared = false) {
  tallowmere::vault_sync::Binding b;
  b.vault_id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  b.key_id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  b.account = "account-1";
  b.zone = "TallowmereVault-0f8fad5b-d9cb-469f-a165-70867728950e";
  b.owner = "owner-1";
  b.shared = shared;
  b.device = "device-1";
  b.epoch = 1;
  b.revision = 3;
  b.synced_local_version = "t1";
  b.mode = mode;
  return b;
}

}  // namespace vault_test
