// The local connector's tables in the program's database file: settings,
// consents, paired clients and the event log, plus the small helpers every
// part of the connector uses (time text, random ids, token hashes).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/sqlite.hpp"

namespace tallowmere::local_mcp {

inline constexpr std::uint16_t kDefaultPort = 47815;
inline constexpr std::string_view kProductName = "Brannoway";
// Rows the log keeps at most (all users together) and its age limit.
inline constexpr std::int64_t kLogKeepRows = 500;
inline constexpr std::int64_t kLogKeepSeconds = 2'592'000;  // 30 days

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX
inline constexpr int kConnectionFlags = 0x8006;
inline constexpr int kBusyTimeoutMs = 5000;

// Creates the four tables when missing and adds the consents' scenario-write
// column to an older table. Errors are SQLite's texts.
std::expected<void, std::string> initialize_tables(sqlite::Database& db);

// A new read-write connection (the file is created when missing) with a
// busy time-out of 5 seconds.
std::expected<sqlite::Database, std::string> open_connection(const std::string& path);

// The value of one setting; nothing when no row has the key.
std::expected<std::optional<std::string>, std::string> setting(sqlite::Database& db, std::string_view key);
std::expected<void, std::string> set_setting(sqlite::Database& db, std::string_view key, std::string_view value);

// Appends one log row, then drops rows older than 30 days and all but the
// 500 newest. A failed insert prunes nothing.
std::expected<void, std::string> log_event(sqlite::Database& db, std::string_view user_id,
                                           std::string_view client_name, std::string_view workspace_name,
                                           std::string_view event, const std::optional<std::string>& tool,
                                           bool success);

// Current UTC time, RFC 3339 with whole seconds and "Z" (20 characters).
std::string now();
// 12 bytes from the secure random source as URL-safe base64 without padding
// (16 characters). A failing random source is an error, never a weak id.
std::expected<std::string, std::string> new_id();
// SHA-256 of the text as 64 lower-case hexadecimal digits.
std::string hash_token(std::string_view token);

}  // namespace tallowmere::local_mcp
