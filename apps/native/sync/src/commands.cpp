#include "sync/commands.hpp"

#include <any>
#include <exception>

#include "common/json.hpp"
#include "sync/generation.hpp"
#include "sync/icloud_bridge.hpp"
#include "sync/vault_coordinator.hpp"
#include "vault/state.hpp"

namespace tallowmere::vault_coordinator {

namespace {

using bridge::Context;
using bridge::Mode;
using bridge::Response;
using vault::NativeVaultState;
namespace arg = bridge::arg;

constexpr std::string_view kConfirmationRequired = "ICLOUD_CONFIRMATION_REQUIRED";
constexpr std::string_view kCoordinatorRequired = "ICLOUD_COORDINATOR_REQUIRED";

std::unexpected<std::string> fail(std::string_view code) { return std::unexpected(std::string(code)); }

Response pass_response(const std::expected<SyncResult, std::string>& result) {
  if (!result) return Response::error(result.error());
  return Response{Response::Kind::Json, sync_result_json(*result)};
}

// A pass on this (blocking-pool) thread; a pass that fails abnormally is
// reported as ICLOUD_OPERATION_FAILED.
Response run_pass(NativeVaultState& state, const std::string& workspace_id, std::uint64_t generation,
                  bool takeover) {
  try {
    return pass_response(synchronize(state, workspace_id, generation, takeover));
  } catch (...) {
    return Response::error(std::string(icloud_bridge::kOperationFailed));
  }
}

std::expected<Json, std::string> frontend_request(NativeVaultState& state, std::string request,
                                                  std::uint64_t generation) {
  if (request.empty() || request.size() > icloud_bridge::kMaxRequestBytes) return fail(icloud_bridge::kInvalidRequest);
  auto& guard = state.generation();
  std::string user_id;
  {
    auto session = state.active_key();
    if (!session) return std::unexpected(std::move(session.error()));
    user_id = std::move(session->user_id);
  }  // the key copy is wiped here
  if (guard.current() != generation) return fail(icloud_bridge::kSessionChanged);

  std::expected<Json, std::string> answer = fail(icloud_bridge::kOperationFailed);
  try {
    if (auto valid = validate_frontend_request(request); !valid) {
      answer = std::unexpected(std::move(valid.error()));
    } else if (auto bound = icloud_bridge::bind_request(request, user_id); !bound) {
      answer = std::unexpected(std::move(bound.error()));
    } else {
      answer = icloud_bridge::apple::request(std::move(*bound), generation);
    }
  } catch (...) {
    answer = fail(icloud_bridge::kOperationFailed);
  }
  wipe(request);

  if (guard.current() != generation) return fail(icloud_bridge::kSessionChanged);
  auto session = state.active_key();
  if (!session) return std::unexpected(std::move(session.error()));
  if (session->user_id != user_id) return fail(icloud_bridge::kSessionChanged);
  return answer;
}

// The generation as the call arrived (taken by the row's at_dispatch step),
// so a cancel, lock or unlock while the task waits for a pool thread is seen.
std::uint64_t called_generation(const Context& ctx, NativeVaultState& state) {
  const auto* captured = ctx.captured ? std::any_cast<std::uint64_t>(ctx.captured) : nullptr;
  return captured ? *captured : state.generation().current();
}

std::any capture_generation(const Context& ctx) {
  auto state = ctx.states.try_get<NativeVaultState>();
  if (!state) return {};
  return state->generation().current();
}

// The first steps of a takeover: refused without confirmation or without an
// unlocked session; otherwise the request of a running pass is cancelled (it
// then lets go of the running mutex the takeover pass waits for) and the
// generation after that advance is the one the takeover pass runs under.
std::expected<std::uint64_t, std::string> takeover_generation(NativeVaultState& state, bool confirmed) {
  if (!confirmed) return fail(kConfirmationRequired);
  auto session = state.session().lock();
  if (session.poisoned() || !session->has_value()) return fail(icloud_bridge::kSessionChanged);
  state.generation().cancel_pending();
  return state.generation().current();
}

// Taken as the call arrives, so that neither the refusal nor the cancel of a
// running pass waits for a free thread of the blocking pool: a refusal is the
// call's answer at once, otherwise the generation goes to the pass.
std::any takeover_at_dispatch(const Context& ctx) {
  auto decoded = bridge::decode_request(ctx.request, ctx.command(), arg::String{"workspaceId"},
                                        arg::Boolean{"confirmed"});
  if (!decoded) return Response::error(std::move(decoded.error()));
  auto state = ctx.states.try_get<NativeVaultState>();
  if (!state) return {};  // the row itself answers that the state is missing
  auto generation = takeover_generation(*state, std::get<1>(*decoded));
  if (!generation) return Response::error(std::move(generation.error()));
  return *generation;
}

}  // namespace

std::expected<void, std::string> validate_frontend_request(std::string_view request) {
  auto parsed = common::parse_json(request);
  if (!parsed) return fail(icloud_bridge::kInvalidRequest);
  if (!parsed->is_object()) return fail(icloud_bridge::kInvalidRequest);
  auto operation = parsed->find("operation");
  if (operation == parsed->end() || !operation->is_string()) return fail(icloud_bridge::kInvalidRequest);
  const auto& name = operation->get_ref<const std::string&>();
  if (name == "list" || name == "read" || name == "status" || name == "accept") return {};
  if (name == "claim" || name == "create" || name == "invite" || name == "publish" || name == "stopSharing")
    return fail(kCoordinatorRequired);
  return fail(icloud_bridge::kInvalidRequest);
}

void register_icloud_commands(bridge::CommandTable& table) {
  table.add<NativeVaultState>("icloud_vault_sync", Mode::Blocking, bridge::args(arg::String{"workspaceId"}),
                              [](const Context& ctx, NativeVaultState& state, std::string workspace_id) {
                                return run_pass(state, workspace_id, called_generation(ctx, state), false);
                              });
  table.at_dispatch("icloud_vault_sync", capture_generation);

  table.add<NativeVaultState>(
      "icloud_vault_takeover", Mode::Blocking,
      bridge::args(arg::String{"workspaceId"}, arg::Boolean{"confirmed"}),
      [](const Context& ctx, NativeVaultState& state, std::string workspace_id, bool confirmed) {
        const auto* captured = ctx.captured ? std::any_cast<std::uint64_t>(ctx.captured) : nullptr;
        if (captured) return run_pass(state, workspace_id, *captured, true);
        auto generation = takeover_generation(state, confirmed);
        if (!generation) return Response::error(std::move(generation.error()));
        return run_pass(state, workspace_id, *generation, true);
      });
  table.at_dispatch("icloud_vault_takeover", takeover_at_dispatch);

  table.add<NativeVaultState>("icloud_vault_request", Mode::Blocking, bridge::args(arg::String{"request"}),
                              [](const Context& ctx, NativeVaultState& state, std::string request) {
                                return frontend_request(state, std::move(request), called_generation(ctx, state));
                              });
  table.at_dispatch("icloud_vault_request", capture_generation);

  table.add<NativeVaultState>("icloud_vault_cancel", Mode::Sync, [](const Context&, NativeVaultState& state) {
    state.generation().cancel_pending();
    return Response::nothing();
  });
}

}  // namespace tallowmere::vault_coordinator
