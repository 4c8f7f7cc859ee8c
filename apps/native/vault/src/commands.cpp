/*
 * Binds the vault's command names to the functions that carry them out, so that the bridge reaches
 * the session and the database through one table. Handlers take their declared arguments, add the
 * shared NativeVaultState and forward both; the context is read only by the raw write. Identity
 * commands name a userId, while document commands name at most a workspace and rely on the user of
 * the session, so an unlock has to come first. Errors pass through as text, and just the two reads
 * and the descriptor shape their result here.
 */
#include "vault/commands.hpp"

#include "vault/documents.hpp"
#include "vault/identity.hpp"
#include "vault/state.hpp"

namespace tallowmere::vault {

namespace {

using bridge::Context;
using bridge::Json;
using bridge::Mode;
using bridge::Response;
namespace arg = bridge::arg;

}  // namespace

// The names given to bridge::args and the lambda parameters behind them must agree in number,
// order and type. For unlock_private_vault the first is the std::string for "userId" and the
// second the SecretBytes for "password"; a change to one list needs the same change in the other.
void register_vault_commands(bridge::CommandTable& table) {
  table.add<NativeVaultState>(
      "unlock_private_vault", Mode::Sync, bridge::args(arg::String{"userId"}, arg::Secret{"password"}),
      [](const Context&, NativeVaultState& state, std::string user_id, SecretBytes password) {
        return unlock_private_vault(state, user_id, std::move(password));
      });
  table.add<NativeVaultState>("lock_private_vault", Mode::Sync, [](const Context&, NativeVaultState& state) {
    return lock_private_vault(state);
  });
  table.add<NativeVaultState>("private_vault_identity_exists", Mode::Sync, bridge::args(arg::String{"userId"}),
                              [](const Context&, NativeVaultState& state, std::string user_id) {
                                return private_vault_identity_exists(state, user_id);
                              });
  table.add<NativeVaultState>("private_vault_requires_passphrase", Mode::Sync, bridge::args(arg::String{"userId"}),
                              [](const Context&, NativeVaultState& state, std::string user_id) {
                                return private_vault_requires_passphrase(state, user_id);
                              });
  table.add<NativeVaultState>("private_vault_is_unlocked", Mode::Sync, bridge::args(arg::String{"userId"}),
                              [](const Context&, NativeVaultState& state, std::string user_id) {
                                return private_vault_is_unlocked(state, user_id);
                              });
  // No userId is passed: the lookup is limited to the user of the session, and without an active
  // session it answers an error, not false.
  table.add<NativeVaultState>("private_vault_has", Mode::Sync, bridge::args(arg::String{"workspaceId"}),
                              [](const Context&, NativeVaultState& state, std::string workspace_id) {
                                return private_vault_has(state, workspace_id);
                              });
  table.add<NativeVaultState>("private_vault_delete", Mode::Sync, bridge::args(arg::String{"workspaceId"}),
                              [](const Context&, NativeVaultState& state, std::string workspace_id) {
                                return private_vault_delete(state, workspace_id);
                              });
  table.add<NativeVaultState>("private_vault_delete_identity", Mode::Sync, bridge::args(arg::String{"userId"}),
                              [](const Context&, NativeVaultState& state, std::string user_id) {
                                return private_vault_delete_identity(state, user_id);
                              });
  table.add<NativeVaultState>(
      "enable_private_vault_passphrase", Mode::Async, bridge::args(arg::String{"userId"}, arg::Secret{"password"}),
      [](const Context&, NativeVaultState& state, std::string user_id, SecretBytes password) {
        return enable_private_vault_passphrase(state, user_id, std::move(password));
      });
  // The return type is spelled out because the body returns both std::unexpected and Response; a
  // lambda without it has to deduce one type from all its returns.
  table.add<NativeVaultState>(
      "private_vault_read", Mode::Async, bridge::args(arg::String{"workspaceId"}),
      [](const Context&, NativeVaultState& state, std::string workspace_id) -> std::expected<Response, std::string> {
        auto text = private_vault_read(state, workspace_id);
        if (!text) return std::unexpected(std::move(text.error()));
        // The stored text is the JSON body as it stands (no re-serialisation).
        return Response{Response::Kind::Json, std::move(*text)};
      });
  table.add<NativeVaultState>(
      "private_vault_read_raw", Mode::Async, bridge::args(arg::String{"workspaceId"}),
      [](const Context&, NativeVaultState& state, std::string workspace_id) -> std::expected<Response, std::string> {
        auto bytes = private_vault_read_raw(state, workspace_id);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        // The same checked text as private_vault_read, answered as bytes and not as JSON.
        return Response::bytes(std::move(*bytes));
      });
  // Leaving out "expectedUpdatedAt" asks for a creation, which fails if the workspace already has
  // a row; giving it asks to replace the row that carries exactly that revision.
  table.add<NativeVaultState>("private_vault_write", Mode::Async,
                              bridge::args(arg::Value{"vault"}, arg::OptionalString{"expectedUpdatedAt"}),
                              [](const Context&, NativeVaultState& state, Json document,
                                 std::optional<std::string> expected_updated_at) {
                                return private_vault_write(state, document, expected_updated_at);
                              });
  // No arguments are declared: the document is the request body, and the workspace id and expected
  // revision are headers. The callee checks them, including whether the body arrived raw.
  table.add<NativeVaultState>("private_vault_write_raw", Mode::Async,
                              [](const Context& ctx, NativeVaultState& state) {
                                return private_vault_write_raw(state, ctx.request.body, ctx.request.raw_body,
                                                               ctx.request.headers);
                              });
  table.add<NativeVaultState>("private_vault_revision", Mode::Async, bridge::args(arg::String{"workspaceId"}),
                              [](const Context&, NativeVaultState& state, std::string workspace_id) {
                                return private_vault_revision(state, workspace_id);
                              });
  table.add<NativeVaultState>(
      "private_vault_descriptor", Mode::Async, bridge::args(arg::String{"workspaceId"}),
      [](const Context&, NativeVaultState& state, std::string workspace_id) -> std::expected<Json, std::string> {
        auto descriptor = private_vault_descriptor(state, workspace_id);
        if (!descriptor) return std::unexpected(std::move(descriptor.error()));
        // Pairs that begin with a string become a JSON object, for example {"readOnly": true,
        // "revision": "r1"} for a workspace whose sync binding allows no local writes.
        return Json{{"readOnly", descriptor->read_only}, {"revision", descriptor->revision}};
      });
}

}  // namespace tallowmere::vault
