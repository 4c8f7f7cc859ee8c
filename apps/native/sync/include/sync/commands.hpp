// The synchronisation rows of the command table.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/table.hpp"
#include "vault/state.hpp"

namespace tallowmere::vault_coordinator {

// icloud_vault_sync, icloud_vault_takeover, icloud_vault_request (blocking
// pool) and icloud_vault_cancel (main thread), on the managed
// NativeVaultState. A takeover's refusals and its cancel of a running pass
// happen as the call arrives; only its pass waits for the blocking pool.
void register_icloud_commands(bridge::CommandTable& table);

// The operations a page may send through icloud_vault_request: INVALID_REQUEST
// or ICLOUD_COORDINATOR_REQUIRED for the others.
std::expected<void, std::string> validate_frontend_request(std::string_view request);

#if TALLOWMERE_TEST_BUILD
// Test builds only: binding a workspace to a new cloud vault and joining an
// existing one (the shipped program never creates a binding).
void register_icloud_test_commands(bridge::CommandTable& table);
// What test_icloud_vault_bind does, for benchmarks.
std::expected<nlohmann::json, std::string> bind_workspace_for_tests(vault::NativeVaultState& state,
                                                                     const std::string& workspace_id);
#endif

}  // namespace tallowmere::vault_coordinator
