// A vault database in a scratch directory with its own state and session
// generation, plus helpers shared by the store tests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sync/generation.hpp"
#include "sync/vault_sync.hpp"
#include "vault/documents.hpp"
#include "vault/identity.hpp"
#include "vault/json_text.hpp"
#include "vault/state.hpp"
#include "vault_fixture.hpp"

namespace vault_test {

using nlohmann::json;
namespace vault = tallowmere::vault;

// Gives each test a newly initialized database file in a directory of its own, and a
// NativeVaultState built from that path and the fixture's generation guard. A test either goes
// through the vault functions, with unlock, enable, write and write_raw handing them this state,
// or works beside them with insert_binding and column, which open a separate connection to the
// same file. SetUp has to succeed before those first four helpers run, because state is null until
// its last line.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scratch directory starts out empty, so the "data" directory does not exist yet and
    // initialize_database has to create it.
    path = dir.file("data/" + std::string(vault::kDatabaseFileName));
    auto done = vault::initialize_database(path);
    ASSERT_TRUE(done) << done.error();
    state = std::make_unique<vault::NativeVaultState>(path, guard);
  }

  std::expected<void, std::string> unlock(const std::string& user, const std::string& password) {
    return vault::unlock_private_vault(*state, user, tallowmere::SecretBytes(std::string_view(password)));
  }
  std::expected<void, std::string> enable(const std::string& user, const std::string& password) {
    return vault::enable_private_vault_passphrase(*state, user,
                                                  tallowmere::SecretBytes(std::string_view(password)));
  }

  static json document(const std::string& workspace, const json& updated_at, const json& extra = json::object()) {
    json doc = {{"version", 1}, {"workspace", {{"id", workspace}, {"name", "Home"}}}, {"accounts", json::array()}};
    // A null updated_at leaves the key out altogether instead of storing a JSON null.
    if (!updated_at.is_null()) doc["updatedAt"] = updated_at;
    // Applied last, so an entry in extra replaces the default of the same key: {"version", 2} wins
    // over the 1 set above.
    for (const auto& [key, value] : extra.items()) doc[key] = value;
    return doc;
  }

  std::expected<void, std::string> write(const json& doc, std::optional<std::string> expected = std::nullopt) {
    return vault::private_vault_write(*state, doc, expected);
  }

  std::expected<void, std::string> write_raw(const std::string& body, vault::HeaderMap headers,
                                             bool raw_body = true) {
    return vault::private_vault_write_raw(*state, body, raw_body, headers);
  }

  Database db() { return open_db(path); }

  std::optional<std::string> column(const std::string& column_name, const std::string& workspace) {
    auto conn = db();
    return query_bytes(conn, "SELECT " + column_name + " FROM native_private_vault WHERE workspace_id = '" +
                                 workspace + "'");
  }

  static tallowmere::vault_sync::Binding binding_in(tallowmere::vault_sync::Mode mode, bool shared = false) {
    return sample_binding(mode, shared);
  }

  void insert_binding(const std::string& workspace, const std::string& user, const std::string& binding_text) {
    auto conn = db();
    auto stmt = conn.prepare("INSERT INTO native_vault_sync (workspace_id, user_id, binding) VALUES (?1, ?2, ?3)");
    // A fatal assertion leaves only this helper; the calling test records the failure and carries
    // on.
    ASSERT_TRUE(stmt);
    stmt->bind_text(1, workspace).bind_text(2, user).bind_text(3, binding_text);
    auto done = stmt->run();
    ASSERT_TRUE(done) << done.error();
  }

  void insert_binding(const std::string& workspace, const std::string& user,
                      const tallowmere::vault_sync::Binding& binding) {
    insert_binding(workspace, user, *tallowmere::vault_sync::binding_json(binding));
  }

  // Members are destroyed in reverse order: state goes before the guard it was built with, and dir
  // comes last, removing the files once the state is gone.
  ScratchDir dir;
  std::string path;
  tallowmere::icloud_bridge::GenerationGuard guard;
  std::unique_ptr<vault::NativeVaultState> state;
};

}  // namespace vault_test
