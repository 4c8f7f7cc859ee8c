#include "setup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "common/paths.hpp"
#include "mcp/server.hpp"
#include "mcp/state.hpp"
#include "mcp/store.hpp"
#include "vault/database.hpp"
#include "vault/state.hpp"

namespace tallowmere::app {
namespace {

// The database holds user data: create it readable by the user only. An
// existing file is left alone; any other failure is left for SQLite to report
// in its own words when it opens the path.
void create_private_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

SetupSteps setup_steps() {
  SetupSteps steps;
  // Vault, synchronisation and MCP modules register their steps here.
  steps.initialize_database = [](const std::string& path) { return vault::initialize_database(path); };
  steps.initialize_mcp_tables = [](sqlite::Database& db) { return local_mcp::initialize_tables(db); };
  steps.manage_local_mcp_state = [](bridge::StateRegistry& states, const std::string& path) {
    auto timeout = local_mcp::kAnswerTimeout;
#if TALLOWMERE_TEST_BUILD
    // Test builds may shorten the wait for the page's answer to relayed requests.
    if (const char* ms = std::getenv("TALLOWMERE_TEST_MCP_ANSWER_TIMEOUT_MS"); ms != nullptr && *ms != '\0')
      timeout = std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
#endif
    states.manage(std::make_shared<local_mcp::LocalMcpState>(path, timeout));
  };
  steps.start_mcp_if_enabled = [](bridge::AppHandle& app, bridge::StateRegistry& states) {
    local_mcp::start_if_enabled(app, states);
  };
  steps.manage_native_vault_state = [](bridge::StateRegistry& states, const std::string& path) {
    states.manage(std::make_shared<vault::NativeVaultState>(path));
  };
  return steps;
}

std::expected<void, std::string> run_setup(bridge::AppHandle& app, bridge::StateRegistry& states) {
  return run_setup(app, states, setup_steps());
}

std::expected<void, std::string> run_setup(bridge::AppHandle& app, bridge::StateRegistry& states,
                                           const SetupSteps& steps) {
  auto resolved = app.resolve_data_dir();
  if (!resolved) return std::unexpected(resolved.error());
  std::string dir = std::move(*resolved);
  if (auto made = common::create_private_dirs(dir); !made) return std::unexpected(made.error());

  std::string path = common::join_path(dir, kDatabaseFileName);
  if (path.find('\0') != std::string::npos)
    return std::unexpected(std::string("database path contains a NUL byte"));
  create_private_file(path);

  if (steps.initialize_database) {
    if (auto r = steps.initialize_database(path); !r) return r;
  }

  {
    auto db = sqlite::Database::open(path, kSetupOpenFlags);
    if (!db) return std::unexpected(db.error());
    // Another start may hold the file (its set-up, its recovery of the
    // write-ahead log): wait for it as the store's connections do. The tables
    // are checked and migrated in one write transaction, so that two starts
    // never both add the same column.
    if (auto r = db->busy_timeout(vault::kBusyTimeoutMs); !r) return r;
    if (steps.initialize_mcp_tables) {
      auto transaction = sqlite::Transaction::begin(*db, sqlite::Transaction::Kind::Immediate);
      if (!transaction) return std::unexpected(transaction.error());
      if (auto r = steps.initialize_mcp_tables(*db); !r) return r;
      if (auto r = transaction->commit(); !r) return r;
    }
  }  // the connection is not kept

  if (steps.manage_local_mcp_state) steps.manage_local_mcp_state(states, path);
  if (steps.manage_native_vault_state) steps.manage_native_vault_state(states, path);
  if (steps.start_mcp_if_enabled) steps.start_mcp_if_enabled(app, states);
  return {};
}

std::string setup_failure_line(std::string_view error) {
  return "Failed to setup app: error encountered during setup hook: " + std::string(error);
}

}  // namespace tallowmere::app
