// The vault commands end to end: the real set-up hook and dispatcher in the
// headless probe, one request line at a time.
#include "common/base64.hpp"
#include "probe_client.hpp"
#include "vault/json_text.hpp"
#include "vault_fixture.hpp"

using namespace vault_test;
using Json = nlohmann::json;
using tallowmere::testing::Probe;

namespace {

// Gives every test its own scratch data directory and a probe working on it. Tests send commands
// through call, call_raw or write and compare the whole reply with ok or error, while open_db
// looks at the same database file from outside.
class VaultProbe : public ::testing::Test {
 protected:
  std::string data_dir() const { return dir.file("data/app"); }
  std::string db_path() const { return data_dir() + "/tallowmere-private-vault.sqlite3"; }

  // Separate from construction so that a test can prepare the database file first. The request
  // helpers dereference probe, so this has to run before them.
  Probe& start() {
    probe = std::make_unique<Probe>(std::vector<std::string>{"--data-dir", data_dir()});
    return *probe;
  }
  Json call(const std::string& command, Json args = Json::object()) {
    return probe->call({{"cmd", command}, {"args", std::move(args)}});
  }
  // The request carries body and headers in place of args; base64 lets arbitrary bytes travel
  // inside a JSON line.
  Json call_raw(const std::string& bytes, Json headers) {
    return probe->call({{"cmd", "private_vault_write_raw"},
                        {"body", tallowmere::common::base64_encode(bytes)},
                        {"headers", std::move(headers)}});
  }
  static Json ok(Json value = nullptr) { return {{"ok", true}, {"value", std::move(value)}}; }
  static Json error(std::string_view text) { return {{"ok", false}, {"error", std::string(text)}}; }

  // Members of extra are set last and replace a standard member of the same name.
  static Json doc(const std::string& workspace, const std::string& updated_at, Json extra = Json::object()) {
    Json d = {{"workspace", {{"id", workspace}, {"name", "Household"}}}, {"updatedAt", updated_at}, {"version", 1}};
    for (auto& [k, v] : extra.items()) d[k] = v;
    return d;
  }
  Json write(const Json& document, std::optional<std::string> expected = std::nullopt) {
    Json args = {{"vault", document}};
    if (expected) args["expectedUpdatedAt"] = *expected;
    return call("private_vault_write", args);
  }

  // Declared before probe, so the probe is destroyed first, while its directory object still
  // exists.
  ScratchDir dir;
  std::unique_ptr<Probe> probe;
};

const std::string kWrongPassword = "Private Vault could not be decrypted with this account password.";

}  // namespace

TEST_F(VaultProbe, FirstStartCreatesThePrivateDatabaseInWalMode) {
  start();
  EXPECT_EQ(call("private_vault_identity_exists", {{"userId", "u"}}), ok(false));
  EXPECT_EQ(permissions(data_dir()), 0700u);
  EXPECT_EQ(permissions(db_path()), 0600u);
  auto db = open_db(db_path());
  // WAL mode is stored in the database file, so this separate connection sees what the probe set.
  EXPECT_EQ(query_bytes(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('native_vault_identity', "
                          "'native_private_vault', 'native_private_vault_user_id_idx', 'native_vault_sync', "
                          "'native_vault_sync_recovery')"),
            5);
}

TEST_F(VaultProbe, ALegacyIdentityTableIsMigratedAtStart) {
  fs::create_directories(data_dir());
  {
    auto db = open_db(db_path());
    // The old table has no encryption_enabled column. The start has to add it and mark the
    // existing row 1, so that an account with a password is not taken for a plain one.
    exec(db, R"sql(
      CREATE TABLE native_vault_identity (user_id TEXT PRIMARY KEY NOT NULL, salt BLOB NOT NULL,
        verifier_nonce BLOB NOT NULL, verifier_ciphertext BLOB NOT NULL,
        created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
      INSERT INTO native_vault_identity (user_id, salt, verifier_nonce, verifier_ciphertext)
        VALUES ('legacy', x'00112233445566778899aabbccddeeff', x'000102030405060708090a0b', x'00');
    )sql");
  }
  start();
  EXPECT_EQ(call("private_vault_requires_passphrase", {{"userId", "legacy"}}), ok(true));
  auto db = open_db(db_path());
  EXPECT_EQ(query_int(db, "SELECT encryption_enabled FROM native_vault_identity"), 1);
}

TEST_F(VaultProbe, UnlockCreatesAPassphraseIdentityAndAWrongPasswordKeepsTheSession) {
  start();
  // Unlocking an unknown user creates the identity; a non-empty password makes it a passphrase
  // identity.
  EXPECT_EQ(call("unlock_private_vault", {{"userId", "u"}, {"password", "correct horse"}}), ok());
  auto db = open_db(db_path());
  EXPECT_EQ(query_int(db, "SELECT length(salt) FROM native_vault_identity WHERE user_id = 'u'"), 16);
  EXPECT_EQ(query_int(db, "SELECT length(verifier_nonce) FROM native_vault_identity WHERE user_id = 'u'"), 12);
  EXPECT_EQ(query_int(db, "SELECT length(verifier_ciphertext) FROM native_vault_identity WHERE user_id = 'u'"), 50);
  EXPECT_EQ(write(doc("w", "t1")), ok());

  // A failed attempt must not disturb the open session: the user stays unlocked and the stored
  // document can still be read.
  EXPECT_EQ(call("unlock_private_vault", {{"userId", "u"}, {"password", "wrong horse"}}), error(kWrongPassword));
  EXPECT_EQ(call("private_vault_is_unlocked", {{"userId", "u"}}), ok(true));
  EXPECT_EQ(call("private_vault_read", {{"workspaceId", "w"}}), ok(doc("w", "t1")));
  EXPECT_EQ(call("private_vault_requires_passphrase", {{"userId", "u"}}), ok(true));

  EXPECT_EQ(call("lock_private_vault"), ok());
  // Once locked, even an existence query is refused with an error instead of answering true or
  // false.
  EXPECT_EQ(call("private_vault_has", {{"workspaceId", "w"}}),
            error("Private Vault is locked. Sign in again to unlock it."));
}

TEST_F(VaultProbe, APlainIdentityStoresCompactSortedJsonWithoutNonce) {
  start();
  // An empty password creates a plain identity, whose documents are stored unencrypted.
  ASSERT_EQ(call("unlock_private_vault", {{"userId", "p"}, {"password", ""}}), ok());
  // The members are given out of order and 1e21 is a double, so the stored bytes show both sorting
  // and JavaScript number form: y before z, 1e+21 and 1.5.
  const Json document = doc("w", "t1", {{"b", 1.50}, {"a", {{"z", 1}, {"y", 1e21}}}});
  ASSERT_EQ(write(document), ok());
  auto db = open_db(db_path());
  EXPECT_EQ(query_bytes(db, "SELECT nonce FROM native_private_vault"), "");
  EXPECT_EQ(query_bytes(db, "SELECT ciphertext FROM native_private_vault"),
            R"({"a":{"y":1e+21,"z":1},"b":1.5,"updatedAt":"t1","version":1,)"
            R"("workspace":{"id":"w","name":"Household"}})");
  EXPECT_EQ(call("private_vault_requires_passphrase", {{"userId", "p"}}), ok(false));
}

TEST_F(VaultProbe, ADeeplyNestedDocumentIsRefusedAndTheSessionGoesOn) {
  start();
  ASSERT_EQ(call("unlock_private_vault", {{"userId", "p"}, {"password", ""}}), ok());
  for (std::size_t depth : {200'000, 1'000'000}) {
    // Built as text because dumping such a Json value recurses once per level and could exhaust
    // the test's own stack.
    const std::string line = R"({"cmd":"private_vault_write","args":{"vault":{"workspace":{"id":"w"},"deep":)" +
                             std::string(depth, '[') + std::string(depth, ']') + "}}}";
    EXPECT_EQ(probe->call_line(line),
              error("invalid args `vault` for command `private_vault_write`: the arguments nest deeper than 1000 "
                    "levels"))
        << depth;
  }
  // An answer of false, not the locked error, shows that nothing was stored and the session is
  // still open.
  EXPECT_EQ(call("private_vault_has", {{"workspaceId", "w"}}), ok(false));
  EXPECT_EQ(write(doc("w", "t1")), ok());
}

// A write without an expected revision succeeds only if the workspace has no row; one with it
// succeeds only if the stored updatedAt is equal. Here w goes from t1 to t2 because only the write
// expecting t1 gets through.
TEST_F(VaultProbe, ExpectedRevisionDecidesTheOutcome) {
  start();
  ASSERT_EQ(call("unlock_private_vault", {{"userId", "u"}, {"password", "pw"}}), ok());
  const Json conflict = error("PRIVATE_VAULT_WRITE_CONFLICT");
  EXPECT_EQ(write(doc("w", "t1")), ok());               // create
  EXPECT_EQ(write(doc("w", "t2")), conflict);           // create again
  EXPECT_EQ(write(doc("w", "t2"), "t0"), conflict);     // stale
  EXPECT_EQ(write(doc("w", "t2"), "t1"), ok());         // matching
  EXPECT_EQ(write(doc("x", "t1"), "t1"), conflict);     // no row
  // An explicit null counts as no expectation, so this creates y.
  EXPECT_EQ(call("private_vault_write", {{"vault", doc("y", "t1")}, {"expectedUpdatedAt", nullptr}}), ok());
  EXPECT_EQ(call("private_vault_revision", {{"workspaceId", "w"}}), ok("t2"));
  EXPECT_EQ(call("private_vault_descriptor", {{"workspaceId", "w"}}), ok({{"readOnly", false}, {"revision", "t2"}}));
  // The refused write left no row for x. The two commands report that same state differently, one
  // with a sentence and one with a code.
  EXPECT_EQ(call("private_vault_revision", {{"workspaceId", "x"}}),
            error("Private Vault is not available on this device."));
  EXPECT_EQ(call("private_vault_descriptor", {{"workspaceId", "x"}}), error("PRIVATE_VAULT_UNAVAILABLE"));
  EXPECT_EQ(call("private_vault_delete", {{"workspaceId", "y"}}), ok());
  EXPECT_EQ(call("private_vault_has", {{"workspaceId", "y"}}), ok(false));
}

TEST_F(VaultProbe, AViewBindingMakesTheVaultReadOnly) {
  start();
  ASSERT_EQ(call("unlock_private_vault", {{"userId", "u"}, {"password", "pw"}}), ok());
  ASSERT_EQ(write(doc("w", "t1")), ok());
  {
    auto db = open_db(db_path());
    // The row goes straight into the database after the unlock, so the mode has to take effect
    // without a restart. Adjacent literals are joined, which keeps the JSON free of breaks where
    // the lines split.
    exec(db, R"sql(INSERT INTO native_vault_sync (workspace_id, user_id, binding) VALUES ('w', 'u',
      '{"vaultId":"0f8fad5b-d9cb-469f-a165-70867728950e","keyId":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)sql"
             R"sql("account":"a","zone":"TallowmereVault-0f8fad5b-d9cb-469f-a165-70867728950e","owner":"o",)sql"
             R"sql("shared":false,"device":"d","epoch":1,"revision":1,"syncedLocalVersion":"t1","mode":"VIEW"}'))sql");
  }
  EXPECT_EQ(call("private_vault_descriptor", {{"workspaceId", "w"}}), ok({{"readOnly", true}, {"revision", "t1"}}));
  // The expected revision matches, so the refusal comes from the binding and not from a conflict.
  EXPECT_EQ(write(doc("w", "t2"), "t1"), error("PRIVATE_VAULT_READ_ONLY"));
  EXPECT_EQ(call_raw(doc("w", "t2").dump(), {{"x-tallowmere-workspace-id", "w"}, {"x-tallowmere-expected-updated-at", "t1"}}),
            error("PRIVATE_VAULT_READ_ONLY"));
  EXPECT_EQ(call("private_vault_revision", {{"workspaceId", "w"}}), ok("t1"));
}

TEST_F(VaultProbe, RawWritesKeepTheBytesAndCheckTheWorkspaceHeader) {
  start();
  // White space (a line break too) and member order that the canonical form
  // would change.
  const std::string body = "{\"workspace\": {\"id\": \"w\"},\r\n\t \"updatedAt\": \"t1\", \"z\": 1.50}";
  EXPECT_EQ(call_raw(body, {{"x-tallowmere-workspace-id", "w"}}),
            error("Private Vault is locked. Sign in again to unlock it."));
  ASSERT_EQ(call("unlock_private_vault", {{"userId", "u"}, {"password", "pw"}}), ok());
  EXPECT_EQ(call("private_vault_write_raw", {{"vault", Json::parse(body)}}), error("PRIVATE_VAULT_RAW_BODY_REQUIRED"));
  // The header has to name the id inside the document, so bytes cannot be filed under another
  // workspace.
  EXPECT_EQ(call_raw(body, {{"x-tallowmere-workspace-id", "other"}}),
            error("Private Vault workspace id does not match the raw document."));
  EXPECT_EQ(call_raw(body, Json::object()), error("Private Vault workspace id header is missing."));
  EXPECT_EQ(call("private_vault_has", {{"workspaceId", "w"}}), ok(false));

  EXPECT_EQ(call_raw(body, {{"x-tallowmere-workspace-id", "w"}}), ok());
  // The raw reply has a base64 bytes member instead of value, and decodes to the exact input, line
  // break and 1.50 included.
  EXPECT_EQ(call("private_vault_read_raw", {{"workspaceId", "w"}}),
            Json({{"ok", true}, {"bytes", tallowmere::common::base64_encode(body)}}));
  EXPECT_EQ(call("private_vault_read", {{"workspaceId", "w"}}), ok(Json::parse(body)));
  // No header carries the revision; it is read from updatedAt in the body.
  EXPECT_EQ(call("private_vault_revision", {{"workspaceId", "w"}}), ok("t1"));
}

TEST_F(VaultProbe, EnablingAPassphraseResealsEveryDocument) {
  start();
  ASSERT_EQ(call("unlock_private_vault", {{"userId", "u"}, {"password", ""}}), ok());
  for (const char* ws : {"w1", "w2", "w3"}) ASSERT_EQ(write(doc(ws, "t1", {{"note", ws}})), ok());
  // The refusal must leave the identity plain, or the next call would report protection as already
  // enabled.
  EXPECT_EQ(call("enable_private_vault_passphrase", {{"userId", "u"}, {"password", ""}}),
            error("Private Vault password cannot be empty."));
  EXPECT_EQ(call("enable_private_vault_passphrase", {{"userId", "u"}, {"password", "new pass"}}), ok());
  EXPECT_EQ(call("enable_private_vault_passphrase", {{"userId", "u"}, {"password", "new pass"}}),
            error("Private Vault password protection is already enabled."));
  {
    auto db = open_db(db_path());
    // Plain rows have an empty nonce, so three nonces of 12 bytes mean each document has been
    // sealed.
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM native_private_vault WHERE length(nonce) = 12"), 3);
    EXPECT_EQ(query_int(db, "SELECT encryption_enabled FROM native_vault_identity"), 1);
  }
  // Locking drops the session, so the reads below work only if the documents open with the new
  // password.
  ASSERT_EQ(call("lock_private_vault"), ok());
  EXPECT_EQ(call("unlock_private_vault", {{"userId", "u"}, {"password", "nope"}}), error(kWrongPassword));
  ASSERT_EQ(call("unlock_private_vault", {{"userId", "u"}, {"password", "new pass"}}), ok());
  for (const char* ws : {"w1", "w2", "w3"}) {
    EXPECT_EQ(call("private_vault_read", {{"workspaceId", ws}}), ok(doc(ws, "t1", {{"note", ws}})));
  }
  // Deleting the identity also ends its session: the unlocked query turns false without a lock
  // call.
  EXPECT_EQ(call("private_vault_delete_identity", {{"userId", "u"}}), ok());
  EXPECT_EQ(call("private_vault_identity_exists", {{"userId", "u"}}), ok(false));
  EXPECT_EQ(call("private_vault_is_unlocked", {{"userId", "u"}}), ok(false));
}
