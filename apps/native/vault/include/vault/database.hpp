// The vault database file: creation, schema and migrations, and the policy of
// every connection the vault and synchronisation stores open.
#pragma once

#include <expected>
#include <string>

#include "common/sqlite.hpp"

namespace tallowmere::vault {

inline constexpr const char* kDatabaseFileName = "tallowmere-private-vault.sqlite3";
inline constexpr int kBusyTimeoutMs = 5000;

// Creates the file (and its missing parent directories) when needed and brings
// the vault and synchronisation schema up to date. Run once per program start,
// before anything else touches the file. New directories are made 0700; the
// database, its write-ahead log and shared-memory files are kept 0600. Also
// finishes a write-ahead-log checkpoint that an earlier run had to leave.
std::expected<void, std::string> initialize_database(const std::string& path);

// Opens one connection with the vault's policy: read-write, created when
// missing, URI names allowed, no per-connection mutex (one thread at a time),
// extended result codes, 5 s busy time-out, secure deletion of freed pages;
// foreign keys switched on when asked (every store operation asks).
std::expected<sqlite::Database, std::string> open_connection(const std::string& path, bool foreign_keys);

}  // namespace tallowmere::vault
