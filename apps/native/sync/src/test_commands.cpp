// Test builds only. The shipped program never creates a sync binding; tests
// of the synchronisation pass need one, so these commands make the least of
// it through the same transport and store steps the pass uses:
//
//   test_icloud_vault_bind {workspaceId}
//     a new vault key, the local document sealed as revision 1 (the sync
//     document gate included), a new cloud vault, and an EDIT binding at
//     epoch and revision 1 whose synced local version is the sealed one.
//   test_icloud_vault_identity {}            this device's {device, publicKey}
//   test_icloud_vault_share {workspaceId, email?, publicKey?}
//     the owner's vault and key ids and a recovery code; with an address an
//     invitation link, with a reader's public key a read-only key grant.
//   test_icloud_vault_join {workspaceId, vaultId, keyId, recoveryCode?, url?, grant?}
//     the key from the recovery code (or, for a reader, the accepted share
//     and the grant) and a SUSPENDED binding over the workspace's existing
//     local document, so that the next pass downloads.
#include <sqlite3.h>

#include "common/base64.hpp"
#include "icloud/uuid.hpp"
#include "sync/commands.hpp"
#include "sync/vault_coordinator.hpp"
#include "sync/vault_sync.hpp"

namespace tallowmere::vault_coordinator {

namespace {

using bridge::Context;
using bridge::Mode;
using vault::NativeVaultState;
namespace arg = bridge::arg;

constexpr std::string_view kZonePrefix = "TallowmereVault-";
// The owner name CloudKit gives to the current user's own zones.
constexpr std::string_view kDefaultOwner = "__defaultOwner__";

std::unexpected<std::string> fail(std::string error) { return std::unexpected(std::move(error)); }

// Changes A to Z only; other bytes, those of UTF-8 sequences included, stay as they are.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Inserts the binding row in one immediate transaction.
std::expected<void, std::string> insert_binding(sqlite::Database& db, std::string_view workspace_id,
                                                std::string_view user_id, const Binding& binding) {
  // Validation and the JSON text come before the transaction, so an invalid binding never opens
  // one.
  if (auto valid = binding.validate(); !valid) return valid;
  auto text = vault_sync::binding_json(binding);
  if (!text) return fail(text.error());
  auto tx = sqlite::Transaction::begin(db, sqlite::Transaction::Kind::Immediate);
  if (!tx) return fail(std::string(vault_sync::kStorageUnavailable));
  auto stmt = db.prepare("INSERT INTO native_vault_sync (workspace_id, user_id, binding) VALUES (?1, ?2, ?3)");
  if (!stmt) return fail(std::string(vault_sync::kStorageUnavailable));
  stmt->bind_text(1, workspace_id).bind_text(2, user_id).bind_text(3, *text);
  if (!stmt->run()) return fail(std::string(vault_sync::kStorageUnavailable));
  // The row lasts only once commit() succeeds. A failure at any database step answers the same
  // code, without SQLite's text.
  if (!tx->commit()) return fail(std::string(vault_sync::kStorageUnavailable));
  return {};
}

struct Session {
  Coordinator coordinator;
  sqlite::Database db;
};

// Reads the generation when the command runs on its pool thread, not as the call arrives, which is
// what icloud_vault_sync does. A cancel or lock that comes while the command still waits for a
// thread is therefore not noticed as a change of generation.
std::expected<Session, std::string> open(NativeVaultState& state) {
  auto coordinator = Coordinator::start(state, state.generation().current());
  if (!coordinator) return fail(coordinator.error());
  auto db = state.connection();
  if (!db) return fail(db.error());
  return Session{std::move(*coordinator), std::move(*db)};
}

// Asks the cloud anew on each use. A failed call and an answer without a readable account both
// come back as the error.
std::expected<std::string, std::string> account_of(Coordinator& coordinator) {
  auto status = coordinator.call(Json{{"operation", "status"}});
  if (!status) return fail(status.error());
  return text(*status, "account");
}

// Gathers device, account, vault id and key first, then seals the local document, creates the
// cloud vault and writes the binding row last. A step that fails therefore leaves no binding
// behind, and the row holds the epoch, revision, zone and owner that the cloud answered.
std::expected<Json, std::string> bind_workspace(NativeVaultState& state, const std::string& workspace_id) {
  auto session = open(state);
  if (!session) return fail(session.error());
  Coordinator& c = session->coordinator;
  auto identity = c.call(Json{{"operation", "cryptoIdentity"}});
  if (!identity) return fail(identity.error());
  auto device = text(*identity, "device");
  if (!device) return fail(device.error());
  auto account = account_of(c);
  if (!account) return fail(account.error());
  auto vault_id = icloud::Uuid::random();
  if (!vault_id) return fail(vault_id.error());
  auto key = c.call(Json{{"operation", "cryptoCreateKey"}, {"id", vault_id->lower()}});
  if (!key) return fail(key.error());
  auto key_id = text(*key, "keyID");
  if (!key_id) return fail(key_id.error());

  // Provisional, because seal() takes a binding before the cloud vault exists. Zone, owner, epoch
  // and revision are replaced below by what create answers.
  Binding binding;
  binding.vault_id = vault_id->lower();
  binding.key_id = *key_id;
  binding.account = *account;
  binding.zone = std::string(kZonePrefix) + binding.vault_id;
  binding.owner = std::string(kDefaultOwner);
  binding.device = *device;
  binding.epoch = 1;
  binding.revision = 0;  // sealed as revision 1
  binding.mode = vault_sync::Mode::Edit;

  // The bytes to seal and updated_at come from this one read, so the version stored below belongs
  // to the sealed content.
  auto local = c.local(session->db, workspace_id);
  if (!local) return fail(local.error());
  auto sealed = c.seal(binding, workspace_id, local->bytes.view());
  if (!sealed) return fail(sealed.error());
  auto created = c.call(Json{{"operation", "create"},
                             {"id", binding.vault_id},
                             {"device", binding.device},
                             {"ciphertext", common::base64_encode(*sealed)}});
  if (!created) return fail(created.error());
  auto epoch = number(*created, "epoch");
  auto revision = number(*created, "revision");
  auto zone = text(*created, "zone");
  auto owner = text(*created, "owner");
  if (!epoch || !revision || !zone || !owner) return fail("ICLOUD_INVALID_RESPONSE");
  binding.epoch = *epoch;
  binding.revision = *revision;
  binding.zone = *zone;
  binding.owner = *owner;
  // The version that was sealed, not the one at the time of the insert: an edit made since local()
  // leaves the document at another version and still counts as not uploaded.
  binding.synced_local_version = local->updated_at;
  // Only the insert runs through guarded(), after the cloud calls are over; vault_sync.hpp asks
  // for the vault session guard around operations that change these tables.
  auto inserted = c.guarded([&]() { return insert_binding(session->db, workspace_id, c.user_id(), binding); });
  if (!inserted) return fail(inserted.error());
  return Json{{"vaultId", binding.vault_id}, {"keyId", binding.key_id}, {"device", binding.device},
              {"account", binding.account}};
}

// The address and the public key are independent, and with neither only the ids and the recovery
// code come back. A reader who joins without the recovery code needs both: the url for accept and
// the grant for the key.
std::expected<Json, std::string> share_vault(NativeVaultState& state, const std::string& workspace_id,
                                       const std::optional<std::string>& email,
                                       const std::optional<std::string>& public_key) {
  auto session = open(state);
  if (!session) return fail(session.error());
  Coordinator& c = session->coordinator;
  auto stored = vault_sync::binding(session->db, workspace_id, c.user_id());
  if (!stored) return fail(stored.error());
  // There are two layers here: stored carries a failed read, while an empty *stored means that the
  // workspace has no binding.
  if (!*stored) return fail(std::string(vault_sync::kBindingMissing));
  const Binding& binding = **stored;
  auto code = c.call(Json{{"operation", "cryptoExportRecovery"}, {"id", binding.vault_id}, {"keyID", binding.key_id}});
  if (!code) return fail(code.error());
  // operator[] gives null for a member the answer object lacks, so a missing recovery code reaches
  // the test as null and not as an error. The same holds for url and grant below.
  Json out{{"vaultId", binding.vault_id}, {"keyId", binding.key_id}, {"recoveryCode", (*code)["recoveryCode"]}};
  if (email) {
    Json invite = remote_request(binding, "invite");
    invite["email"] = *email;
    auto invited = c.call(std::move(invite));
    if (!invited) return fail(invited.error());
    out["url"] = (*invited)["url"];
  }
  if (public_key) {
    auto grant = c.call(Json{{"operation", "cryptoGrant"},
                             {"id", binding.vault_id},
                             {"keyID", binding.key_id},
                             {"publicKey", *public_key}});
    if (!grant) return fail(grant.error());
    out["grant"] = (*grant)["grant"];
  }
  return out;
}

// The order matters: read needs the zone and owner that accept may change, and taking the key
// needs the revision and ciphertext that read answers. The binding row comes last, so a failure on
// the way leaves none.
std::expected<Json, std::string> join_vault(NativeVaultState& state, const std::string& workspace_id,
                                      const std::string& vault_id, const std::string& key_id,
                                      const std::optional<std::string>& recovery_code,
                                      const std::optional<std::string>& url, const std::optional<std::string>& grant) {
  auto session = open(state);
  if (!session) return fail(session.error());
  Coordinator& c = session->coordinator;
  auto account = account_of(c);
  if (!account) return fail(account.error());

  Binding binding;
  binding.vault_id = vault_id;
  binding.key_id = key_id;
  binding.account = *account;
  // Only the zone name is lowered; binding.vault_id keeps the caller's spelling. An id AB-12 gives
  // the zone TallowmereVault-ab-12.
  binding.zone = std::string(kZonePrefix) + lower(vault_id);
  binding.owner = std::string(kDefaultOwner);
  binding.shared = false;
  // Without a link the vault is taken as the user's own. A shared binding refuses local writes
  // even in mode EDIT, by allows_local_writes().
  if (url) {
    auto accepted = c.call(Json{{"operation", "accept"}, {"url", *url}});
    if (!accepted) return fail(accepted.error());
    auto owner = text(*accepted, "owner");
    auto zone = text(*accepted, "zone");
    if (!owner || !zone) return fail("ICLOUD_INVALID_RESPONSE");
    binding.owner = *owner;
    binding.zone = *zone;
    binding.shared = true;
  }
  auto read = c.call(remote_request(binding, "read"));
  if (!read) return fail(read.error());
  auto device = text(*read, "device");
  auto epoch = number(*read, "epoch");
  auto revision = number(*read, "revision");
  auto ciphertext = text(*read, "ciphertext");
  if (!device || !epoch || !revision || !ciphertext) return fail("ICLOUD_INVALID_RESPONSE");

  Json take{{"id", vault_id}, {"keyID", key_id}, {"revision", *revision}, {"ciphertext", *ciphertext}};
  // A recovery code wins when both are given. With neither the command fails, but only after any
  // link has been accepted and the vault read.
  if (recovery_code) {
    take["operation"] = "cryptoRestoreKey";
    take["recoveryCode"] = *recovery_code;
  } else if (grant) {
    take["operation"] = "cryptoAcceptGrant";
    take["grant"] = *grant;
  } else {
    return fail("INVALID_REQUEST");
  }
  if (auto taken = c.call(std::move(take)); !taken) return fail(taken.error());

  auto version = c.local_version(session->db, workspace_id);
  if (!version) return fail(version.error());
  binding.device = *device;
  binding.epoch = *epoch;
  binding.revision = *revision;
  // Taking the current local version as the synced one makes the existing document count as
  // unedited, so apply_remote() does not ask for a recovery copy when a download replaces it.
  binding.synced_local_version = *version;
  // apply_remote() rebinds from a suspended binding, and until then ensure_editable() refuses
  // local writes with kReadOnly.
  binding.mode = vault_sync::Mode::Suspended;
  auto inserted = c.guarded([&]() { return insert_binding(session->db, workspace_id, c.user_id(), binding); });
  if (!inserted) return fail(inserted.error());
  return Json{{"account", binding.account}, {"revision", binding.revision}};
}

}  // namespace

// Takes the same steps as test_icloud_vault_bind, for tests that hold the state themselves and do
// not go through the command table.
std::expected<nlohmann::json, std::string> bind_workspace_for_tests(vault::NativeVaultState& state,
                                                                     const std::string& workspace_id) {
  return bind_workspace(state, workspace_id);
}

// The commands are Blocking because they wait for cloud answers. None has an at_dispatch step, so
// the generation is the one open() reads.
void register_icloud_test_commands(bridge::CommandTable& table) {
  table.add<NativeVaultState>("test_icloud_vault_bind", Mode::Blocking, bridge::args(arg::String{"workspaceId"}),
                              [](const Context&, NativeVaultState& state, std::string workspace_id) {
                                return bind_workspace(state, workspace_id);
                              });
  // Needs a session like the others although it names no workspace; the answer is passed on
  // unchanged.
  table.add<NativeVaultState>("test_icloud_vault_identity", Mode::Blocking,
                              [](const Context&, NativeVaultState& state) -> std::expected<Json, std::string> {
                                auto session = open(state);
                                if (!session) return fail(session.error());
                                return session->coordinator.call(Json{{"operation", "cryptoIdentity"}});
                              });
  table.add<NativeVaultState>(
      "test_icloud_vault_share", Mode::Blocking,
      bridge::args(arg::String{"workspaceId"}, arg::OptionalString{"email"}, arg::OptionalString{"publicKey"}),
      [](const Context&, NativeVaultState& state, std::string workspace_id, std::optional<std::string> email,
         std::optional<std::string> public_key) { return share_vault(state, workspace_id, email, public_key); });
  // The table lets a call through with neither recoveryCode nor grant; join_vault() is what
  // refuses it.
  table.add<NativeVaultState>(
      "test_icloud_vault_join", Mode::Blocking,
      bridge::args(arg::String{"workspaceId"}, arg::String{"vaultId"}, arg::String{"keyId"},
                   arg::OptionalString{"recoveryCode"}, arg::OptionalString{"url"}, arg::OptionalString{"grant"}),
      [](const Context&, NativeVaultState& state, std::string workspace_id, std::string vault_id, std::string key_id,
         std::optional<std::string> recovery_code, std::optional<std::string> url,
         std::optional<std::string> grant) {
        return join_vault(state, workspace_id, vault_id, key_id, recovery_code, url, grant);
      });
}

}  // namespace tallowmere::vault_coordinator
