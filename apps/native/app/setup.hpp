// The application set-up hook: prepares the database file and registers the
// managed states before the first command can arrive.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/bridge.hpp"
#include "common/sqlite.hpp"

namespace tallowmere::app {

inline constexpr std::string_view kDatabaseFileName = "tallowmere-private-vault.sqlite3";
// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
inline constexpr int kSetupOpenFlags = 0x8046;

// The steps that belong to other modules, in the order the hook calls them.
// A module that is not built leaves its step empty.
struct SetupSteps {
  // Creates or migrates the vault and synchronisation tables in the file.
  std::function<std::expected<void, std::string>(const std::string& db_path)> initialize_database;
  // Creates or migrates the MCP tables on the hook's connection.
  std::function<std::expected<void, std::string>(sqlite::Database& db)> initialize_mcp_tables;
  // Register LocalMcpState, then NativeVaultState (locked), built from the path.
  std::function<void(bridge::StateRegistry& states, const std::string& db_path)> manage_local_mcp_state;
  std::function<void(bridge::StateRegistry& states, const std::string& db_path)> manage_native_vault_state;
  // Starts the MCP server in the background when its stored setting says so;
  // never fails the hook.
  std::function<void(bridge::AppHandle& app, bridge::StateRegistry& states)> start_mcp_if_enabled;
};

// The program's steps: every module that is built fills in its own.
SetupSteps setup_steps();

// Runs the hook: resolves the data directory (created with mode 0700 when
// missing), joins the database file name, creates the file with mode 0600 when
// missing, then initialize_database, opens the file (flags 0x8046),
// initialize_mcp_tables, closes it, registers the states and starts the MCP
// server when enabled. The first failure is answered and nothing after it runs.
std::expected<void, std::string> run_setup(bridge::AppHandle& app, bridge::StateRegistry& states);
std::expected<void, std::string> run_setup(bridge::AppHandle& app, bridge::StateRegistry& states,
                                           const SetupSteps& steps);

// "Failed to setup app: error encountered during setup hook: <error>"
std::string setup_failure_line(std::string_view error);

}  // namespace tallowmere::app
