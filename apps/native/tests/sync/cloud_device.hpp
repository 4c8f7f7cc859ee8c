// One device for whole synchronisation passes against the scripted cloud:
// user 'u' (no passphrase) unlocked in a vault state on the process-wide
// session generation, workspace 'w' bound to cloud vault kVault.
#pragma once

#include <memory>
#include <string>

#include "../vault/vault_fixture.hpp"
#include "scripted_cloud.hpp"
#include "sync/vault_sync.hpp"
#include "vault/state.hpp"

namespace sync_test {

inline constexpr const char* kVault = "a1b2c3d4-e5f6-4789-8abc-def012345678";
inline constexpr const char* kKey = "b1b2c3d4-e5f6-4789-8abc-def012345678";

// A document that passes the sync document gate.
inline Json document(const std::string& id, const std::string& note) {
  return Json{{"version", 1},
              {"updatedAt", "2027-01-01T00:00:00.000Z"},
              {"syncSnapshotAsOf", "2027-01-01T00:00:00+00:00"},
              {"workspace", {{"id", id}, {"name", "Vault"}, {"baseCurrency", "PLN"}, {"timezone", "Europe/Warsaw"}}},
              {"firePlan", Json::object()},
              {"cashAssetClass", "CASH"},
              {"portfolios", Json::array({{{"id", "p1"}, {"name", note}}})},
              {"accounts", Json::array()},
              {"assetClasses", Json::array()},
              {"propertyTypes", Json::array()},
              {"transactions", Json::array()},
              {"properties", Json::array()},
              {"benchmarks", Json::array()}};
}

// The device's side of a row: workspace 'w' of user 'u' (no passphrase), its
// document at local version "t1" (or "t2" after an edit the cloud never
// received) and its binding to vault kVault at epoch 2, revision 5, synced
// at "t1"; the cloud's record at the same fence.
struct Device {
  vault_test::ScratchDir dir;
  std::string path = dir.file("vault.sqlite3");
  ScriptedCloud cloud;
  std::unique_ptr<tallowmere::vault::NativeVaultState> state;

  Device(tallowmere::vault_sync::Mode mode, bool shared, bool edited) {
    if (!tallowmere::vault::initialize_database(path)) throw std::runtime_error("no database");
    auto db = vault_test::open_db(path);
    vault_test::exec(db, "INSERT INTO native_vault_identity (user_id, salt, verifier_nonce, verifier_ciphertext) "
                         "VALUES ('u', x'', x'', x'')");
    auto row = db.prepare("INSERT INTO native_private_vault VALUES ('w', 'u', x'', ?1, ?2)");
    row->bind_blob(1, document("w", edited ? "edited" : "synced").dump()).bind_text(2, edited ? "t2" : "t1");
    if (!row->run()) throw std::runtime_error("no document");
    tallowmere::vault_sync::Binding b;
    b.vault_id = kVault;
    b.key_id = kKey;
    b.account = "acct-x";
    b.zone = std::string("TallowmereVault-") + kVault;
    b.owner = "__defaultOwner__";
    b.shared = shared;
    b.device = shared ? "dev-owner" : "dev-a";
    b.epoch = 2;
    b.revision = 5;
    b.synced_local_version = "t1";
    b.mode = mode;
    auto binding = db.prepare("INSERT INTO native_vault_sync (workspace_id, user_id, binding) VALUES ('w', 'u', ?1)");
    binding->bind_text(1, *tallowmere::vault_sync::binding_json(b));
    if (!binding->run()) throw std::runtime_error("no binding");

    cloud.zone = b.zone;
    cloud.shared = shared;
    cloud.record = {b.device, 2, 5, cloud_envelope("cloud", 5), "tag-5"};
    state = std::make_unique<tallowmere::vault::NativeVaultState>(path);
    *state->session().lock() = tallowmere::vault::UnlockedVault{"u", std::nullopt};
  }

  static std::string cloud_envelope(const std::string& note, std::int64_t revision) {
    return ScriptedCloud::envelope(document(kVault, note), kVault, kKey, revision);
  }
  // The cloud record moved on: another editor at a later epoch, or a later
  // revision of the same one.
  void moved(const std::string& device, std::int64_t epoch, std::int64_t revision) {
    cloud.record = {device, epoch, revision, cloud_envelope("moved", revision), "tag-moved"};
  }
  // A write of the document by the user, while the pass waits on the cloud.
  void write_meanwhile() {
    auto db = vault_test::open_db(path);
    vault_test::exec(db, "UPDATE native_private_vault SET updated_at = 't3' WHERE workspace_id = 'w'");
  }
  std::string mode_after() {
    auto db = vault_test::open_db(path);
    auto text = vault_test::query_bytes(db, "SELECT binding FROM native_vault_sync WHERE workspace_id = 'w'");
    return text ? Json::parse(*text).value("mode", "?") : "none";
  }
  std::int64_t recovery_rows() {
    auto db = vault_test::open_db(path);
    return vault_test::query_int(db, "SELECT count(*) FROM native_vault_sync_recovery");
  }
  std::string local_version() {
    auto db = vault_test::open_db(path);
    return vault_test::query_bytes(db, "SELECT updated_at FROM native_private_vault").value_or("none");
  }
};

}  // namespace sync_test
