// The local_mcp_* commands: connector switch, consent per workspace, pairing
// of AI applications, scenario-write permission, the status the settings page
// shows, and the page's answers to relayed requests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/args.hpp"
#include "bridge/table.hpp"
#include "mcp/state.hpp"

namespace tallowmere::local_mcp {

inline constexpr std::string_view kInvalid = "LOCAL_MCP_INVALID";
inline constexpr std::string_view kInvalidPort = "LOCAL_MCP_INVALID_PORT";
inline constexpr std::string_view kNameRequired = "LOCAL_MCP_NAME_REQUIRED";
inline constexpr std::string_view kConsentRequired = "LOCAL_MCP_CONSENT_REQUIRED";
inline constexpr std::size_t kMaxClientNameChars = 60;
inline constexpr std::size_t kStatusLogRows = 50;

// StatusView of one user (members in their fixed order).
std::expected<nlohmann::ordered_json, std::string> status_for(LocalMcpState& state, const std::string& user_id);

// A pairing token: the fixed prefix and 32 secure random bytes in URL-safe
// base64 without padding (47 characters).
std::expected<std::string, std::string> new_pairing_token();

void register_local_mcp_commands(bridge::CommandTable& table);

}  // namespace tallowmere::local_mcp
