// The loopback server's life: port choice, start, the accept loop, stop; one
// task per connection that reads, checks and relays its one request; and the
// page's answers through local_mcp_respond.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"
#include "common/sqlite.hpp"
#include "mcp/state.hpp"

namespace tallowmere::local_mcp {

inline constexpr std::string_view kRequestEvent = "local-mcp-request";
inline constexpr std::string_view kNotReadyMessage =
    "The Brannoway app is not ready. Open the Brannoway window and try again.";
inline constexpr std::string_view kTimeoutMessage =
    "Brannoway did not answer in time. Make sure the Brannoway app is open, then try again with narrower filters.";
inline constexpr std::string_view kStateError = "LOCAL_MCP_STATE";
inline constexpr std::size_t kMaxLoggedToolEvents = 20;

// A paired client found by its token, with its consent's scenario-write flag.
struct PairedClient {
  std::string id;
  std::string user_id;
  std::string workspace_id;
  std::string name;
  bool allow_scenario_write = false;
};

// The client whose token this is while its consent exists; nothing for an
// unknown, revoked or malformed token (malformed ones never reach the database).
std::expected<std::optional<PairedClient>, std::string> client_for_token(sqlite::Database& db,
                                                                         std::string_view token);

// The stored preferred port, or 47815 when it is missing, unreadable or
// below 1024.
std::uint16_t preferred_port(sqlite::Database& db);

// Opens the listener on 127.0.0.1 (the preferred port or the first free one
// of the nine above it) and starts the accept loop on the runtime, unless one
// is open already. The port, or an error text ("PORT_BUSY:<bind error>" is
// also kept as the last error). Needs LocalMcpState and the Runtime among
// `states`; `app` and `states` must outlive the runtime.
std::expected<std::uint16_t, std::string> start(bridge::AppHandle& app, bridge::StateRegistry& states);

// At program start: starts the server in the background when the setting
// "enabled" is "1"; any failure leaves it stopped.
void start_if_enabled(bridge::AppHandle& app, bridge::StateRegistry& states);

// Closes the listener and answers every waiting relayed request at once.
void stop(LocalMcpState& state);

// Whether the Private Vault is unlocked for this user right now.
bool vault_unlocked_for(bridge::StateRegistry& states, const std::string& user_id);

// The page's answer to a relayed request, delivered to the request's slot when
// it still waits; the tool events are logged (at most 20) under the client
// named by `client_id` when that client exists.
std::expected<void, std::string> respond(LocalMcpState& state, const std::string& request_id,
                                         const std::string& client_id, std::optional<std::string> response,
                                         const std::vector<bridge::ToolEvent>& tool_events);

}  // namespace tallowmere::local_mcp
