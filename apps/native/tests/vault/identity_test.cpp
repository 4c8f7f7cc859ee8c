// Database creation and migration, identities, the unlock session and
// enabling a passphrase.
#include <thread>

#include "store_fixture.hpp"
#include "vault/messages.hpp"

using namespace vault_test;
namespace msg = tallowmere::vault::msg;

namespace {

// Lists each schema object with its SQL text in name order, so two snapshots can be compared
// directly.
std::vector<std::string> schema_of(Database& db) {
  std::vector<std::string> out;
  auto stmt = db.prepare("SELECT name, sql FROM sqlite_master ORDER BY name");
  while (*stmt->step()) out.push_back(std::string(stmt->column_text(0)) + ": " + std::string(stmt->column_text(1)));
  return out;
}

// Running the initialisation again (the next start) changes nothing.
void expect_second_start_changes_nothing(Database& db, const std::string& path) {
  // Compares the schema only; the rows are not looked at.
  const auto before = schema_of(db);
  ASSERT_TRUE(vault::initialize_database(path));
  EXPECT_EQ(schema_of(db), before);
}

bool has_column(Database& db, const std::string& table, const std::string& column) {
  auto columns = db.table_columns(table, false);
  return std::find(columns->begin(), columns->end(), column) != columns->end();
}

}  // namespace

TEST(VaultDatabase, FirstStartCreatesPrivateFilesSchemaAndWal) {
  ScratchDir dir;
  const std::string data = dir.file("a/b");
  // Neither directory exists yet, so initialisation has to create both levels, each closed to
  // group and others.
  const std::string path = data + "/" + vault::kDatabaseFileName;
  ASSERT_TRUE(vault::initialize_database(path));

  EXPECT_EQ(permissions(dir.file("a")), 0700u);
  EXPECT_EQ(permissions(data), 0700u);
  EXPECT_EQ(permissions(path), 0600u);

  auto db = open_db(path);
  EXPECT_EQ(query_bytes(db, "PRAGMA journal_mode"), "wal");
  EXPECT_TRUE(has_column(db, "native_vault_identity", "encryption_enabled"));
  EXPECT_TRUE(has_column(db, "native_vault_sync_recovery", "local_version"));
  // Counts three tables and one index; the identity table is covered by the column check above.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('native_private_vault', "
                          "'native_private_vault_user_id_idx', 'native_vault_sync', 'native_vault_sync_recovery')"),
            4);
  exec(db, "INSERT INTO native_vault_identity (user_id, salt, verifier_nonce, verifier_ciphertext) VALUES "
           "('u', x'', x'', x'')");
  // Written pages go to the log and shared-memory files, which inherit 0600.
  EXPECT_EQ(permissions(path + "-wal"), 0600u);
  // The connection is still open on purpose: SQLite removes the log and shared-memory files when
  // the last connection closes.
  EXPECT_EQ(permissions(path + "-shm"), 0600u);
  expect_second_start_changes_nothing(db, path);
}

// The file exists beforehand, empty and readable by others. SQLite takes an empty file for a new
// database, so initialisation must tighten the mode as well as create the schema.
TEST(VaultDatabase, ExistingFilesLoseGroupAndOtherAccess) {
  ScratchDir dir;
  const std::string path = dir.file(vault::kDatabaseFileName);
  { std::ofstream(path).flush(); }
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(vault::initialize_database(path));
  EXPECT_EQ(permissions(path), 0600u);
}

// Builds tables that lack encryption_enabled and local_version, with one row in each, and then
// lets initialisation add the columns. The connection is closed at the end of the block, before
// the migration opens the file.
TEST(VaultDatabase, LegacyTablesGainTheirNewColumns) {
  ScratchDir dir;
  const std::string path = dir.file(vault::kDatabaseFileName);
  {
    auto db = open_db(path);
    exec(db, R"sql(
      CREATE TABLE native_vault_identity (user_id TEXT PRIMARY KEY NOT NULL, salt BLOB NOT NULL,
        verifier_nonce BLOB NOT NULL, verifier_ciphertext BLOB NOT NULL,
        created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
      CREATE TABLE native_private_vault (workspace_id TEXT PRIMARY KEY NOT NULL, user_id TEXT NOT NULL
        REFERENCES native_vault_identity(user_id) ON DELETE CASCADE, nonce BLOB NOT NULL,
        ciphertext BLOB NOT NULL, updated_at TEXT NOT NULL);
      CREATE TABLE native_vault_sync (workspace_id TEXT PRIMARY KEY NOT NULL
        REFERENCES native_private_vault(workspace_id) ON DELETE CASCADE, user_id TEXT NOT NULL,
        binding TEXT NOT NULL, pending_snapshot BLOB, pending_local_version TEXT, pending_epoch INTEGER,
        pending_revision INTEGER);
      CREATE TABLE native_vault_sync_recovery (id INTEGER PRIMARY KEY AUTOINCREMENT, workspace_id TEXT NOT NULL
        REFERENCES native_vault_sync(workspace_id) ON DELETE CASCADE, snapshot BLOB NOT NULL,
        epoch INTEGER NOT NULL, revision INTEGER NOT NULL, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
      INSERT INTO native_vault_identity (user_id, salt, verifier_nonce, verifier_ciphertext)
        VALUES ('old', x'00112233445566778899aabbccddeeff', x'000000000000000000000000', x'00');
      INSERT INTO native_private_vault VALUES ('w', 'old', x'', x'7b7d', '');
      INSERT INTO native_vault_sync (workspace_id, user_id, binding) VALUES ('w', 'old', '{}');
      INSERT INTO native_vault_sync_recovery (workspace_id, snapshot, epoch, revision) VALUES ('w', x'00', 1, 1);
    )sql");
  }
  ASSERT_TRUE(vault::initialize_database(path));
  auto db = open_db(path);
  // Existing identities must become passphrase identities. With 0 the row would count as plain,
  // and a plain identity opens with any password.
  EXPECT_EQ(query_int(db, "SELECT encryption_enabled FROM native_vault_identity WHERE user_id = 'old'"), 1);
  // Older recovery rows get the empty string as their local version.
  EXPECT_EQ(query_bytes(db, "SELECT local_version FROM native_vault_sync_recovery"), "");
  EXPECT_EQ(query_bytes(db, "PRAGMA journal_mode"), "wal");

  vault::NativeVaultState state(path);
  EXPECT_EQ(vault::private_vault_requires_passphrase(state, "old"), true);
  expect_second_start_changes_nothing(db, path);
}

// SQLite enforces foreign keys per connection, as a setting that is normally off. The orphan
// insert shows that it is on here; without it the cascades below would not run either.
TEST(VaultDatabase, ForeignKeysHoldAndCascade) {
  ScratchDir dir;
  const std::string path = dir.file(vault::kDatabaseFileName);
  ASSERT_TRUE(vault::initialize_database(path));
  auto db = open_db(path);
  auto orphan = db.exec("INSERT INTO native_private_vault VALUES ('w', 'nobody', x'', x'', '')");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");

  // Deleting 'w1' removes its binding and, through the binding, the recovery row. The binding of
  // 'w2' stays, hence the counts 1 and 0.
  exec(db, R"sql(
    INSERT INTO native_vault_identity (user_id, salt, verifier_nonce, verifier_ciphertext) VALUES ('u', x'', x'', x'');
    INSERT INTO native_private_vault VALUES ('w1', 'u', x'', x'7b7d', ''), ('w2', 'u', x'', x'7b7d', '');
    INSERT INTO native_vault_sync (workspace_id, user_id, binding) VALUES ('w1', 'u', '{}'), ('w2', 'u', '{}');
    INSERT INTO native_vault_sync_recovery (workspace_id, snapshot, epoch, revision) VALUES ('w1', x'00', 1, 1);
    DELETE FROM native_private_vault WHERE workspace_id = 'w1';
  )sql");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM native_vault_sync"), 1);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM native_vault_sync_recovery"), 0);
  // The cascade runs from the identity to its documents and on to their bindings.
  exec(db, "DELETE FROM native_vault_identity WHERE user_id = 'u'");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM native_private_vault"), 0);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM native_vault_sync"), 0);
}

using Identity = StoreTest;

// An empty password stores an empty salt and verifier, so there is nothing to check a later
// password against. Any password opens the identity, and the session carries a user but no key.
TEST_F(Identity, EmptyPasswordMakesAPlainIdentityThatOpensWithAnyPassword) {
  ASSERT_TRUE(unlock("u", ""));
  auto conn = db();
  EXPECT_EQ(query_int(conn, "SELECT encryption_enabled FROM native_vault_identity WHERE user_id = 'u'"), 0);
  // Lengths cannot be negative, so a sum of 0 proves that all three columns are empty.
  EXPECT_EQ(query_int(conn, "SELECT length(salt) + length(verifier_nonce) + length(verifier_ciphertext) "
                            "FROM native_vault_identity WHERE user_id = 'u'"),
            0);
  EXPECT_EQ(vault::private_vault_requires_passphrase(*state, "u"), false);
  ASSERT_TRUE(vault::lock_private_vault(*state));
  ASSERT_TRUE(unlock("u", "anything at all"));
  auto active = state->active_key();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->user_id, "u");
  EXPECT_FALSE(active->key.has_value());
}

// Follows the session generation through a good and a failed unlock. A wrong password must leave
// the earlier session usable with its key.
TEST_F(Identity, PassphraseIdentityChecksThePasswordAndKeepsTheSessionOnFailure) {
  const auto start = guard.current();
  ASSERT_TRUE(unlock("u", "correct horse"));
  EXPECT_EQ(guard.current(), start + 2);  // once before the derivation, once when the session is stored
  auto conn = db();
  EXPECT_EQ(query_int(conn, "SELECT length(salt) FROM native_vault_identity"), 16);
  EXPECT_EQ(query_int(conn, "SELECT length(verifier_nonce) FROM native_vault_identity"), 12);
  // 34 bytes of verifier text plus the 16-byte tag.
  EXPECT_EQ(query_int(conn, "SELECT length(verifier_ciphertext) FROM native_vault_identity"), 50);
  EXPECT_EQ(query_int(conn, "SELECT encryption_enabled FROM native_vault_identity"), 1);
  EXPECT_EQ(vault::private_vault_requires_passphrase(*state, "u"), true);
  // Copied out so that it can be compared with the keys of later sessions.
  const std::string key = std::string(state->active_key()->key->view());

  auto wrong = unlock("u", "wrong horse");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), msg::kDecryptFailed);
  // One step more, not two: the failed attempt advanced the generation before the derivation but
  // stored no session.
  EXPECT_EQ(guard.current(), start + 3);
  auto active = state->active_key();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->user_id, "u");
  EXPECT_EQ(active->key->view(), key);

  ASSERT_TRUE(vault::lock_private_vault(*state));
  ASSERT_TRUE(unlock("u", "correct horse"));
  EXPECT_EQ(state->active_key()->key->view(), key);  // same salt, same key
}

// Damages the row in three ways that stop the unlock at different stages. The damage adds up, so
// the order of the steps matters: the last case still has the bad nonce but reports the salt,
// because the key is derived first.
TEST_F(Identity, DamagedIdentityRowsFailWithTheirOwnSentences) {
  ASSERT_TRUE(unlock("u", "pw"));
  auto conn = db();
  const std::string salt = *query_bytes(conn, "SELECT salt FROM native_vault_identity");

  // A verifier that opens but holds another text.
  auto key = vault::derive_key("pw", salt);
  // Sealed with the right key for the right user and with the usual length of 34 bytes, so it
  // decrypts cleanly and only the comparison of the text can fail.
  auto other = vault::encrypt(*key, std::string(34, 'x'), "u");
  auto stmt = conn.prepare("UPDATE native_vault_identity SET verifier_nonce = ?1, verifier_ciphertext = ?2");
  stmt->bind_blob(1, other->nonce).bind_blob(2, other->ciphertext);
  ASSERT_TRUE(stmt->run());
  EXPECT_EQ(unlock("u", "pw").error(), msg::kVerificationFailed);

  // Eleven bytes, one short of the 12-byte nonce.
  exec(conn, "UPDATE native_vault_identity SET verifier_nonce = x'0011223344556677889900'");
  EXPECT_EQ(unlock("u", "pw").error(), msg::kInvalidNonce);

  // Four bytes, too short a salt for Argon2.
  exec(conn, "UPDATE native_vault_identity SET salt = x'00112233'");
  EXPECT_EQ(unlock("u", "pw").error(), msg::kDeriveFailed);
}

TEST_F(Identity, QueriesAnswerPerUserAndWhileLocked) {
  // For an unknown user and a locked session the three queries answer false; only asking for the
  // active key is an error.
  EXPECT_EQ(vault::private_vault_identity_exists(*state, "u"), false);
  EXPECT_EQ(vault::private_vault_requires_passphrase(*state, "u"), false);
  EXPECT_EQ(vault::private_vault_is_unlocked(*state, "u"), false);
  EXPECT_EQ(state->active_key().error(), msg::kLockedSignIn);

  ASSERT_TRUE(unlock("a", "pa"));
  EXPECT_EQ(vault::private_vault_identity_exists(*state, "a"), true);
  EXPECT_EQ(vault::private_vault_is_unlocked(*state, "a"), true);
  // User ids are compared exactly, including case.
  EXPECT_EQ(vault::private_vault_is_unlocked(*state, "A"), false);

  ASSERT_TRUE(unlock("b", ""));  // replaces a's session
  EXPECT_EQ(vault::private_vault_is_unlocked(*state, "a"), false);
  EXPECT_EQ(vault::private_vault_is_unlocked(*state, "b"), true);

  const auto before = guard.current();
  ASSERT_TRUE(vault::lock_private_vault(*state));
  ASSERT_TRUE(vault::lock_private_vault(*state));
  // Locking a session that is already locked succeeds and still advances the generation, so each
  // call cancels the writes prepared before it.
  EXPECT_EQ(guard.current(), before + 2);
  EXPECT_EQ(vault::private_vault_is_unlocked(*state, "b"), false);
}

// Deletes first a user who is not signed in and then the one who is. Only the second may end the
// session and advance the generation.
TEST_F(Identity, DeletingAnIdentityRemovesItsDocumentsAndOnlyItsOwnSession) {
  ASSERT_TRUE(unlock("a", ""));
  ASSERT_TRUE(write(document("wa1", "t")));
  ASSERT_TRUE(write(document("wa2", "t")));
  insert_binding("wa1", "a", binding_in(tallowmere::vault_sync::Mode::Edit));
  ASSERT_TRUE(unlock("b", "pb"));
  ASSERT_TRUE(write(document("wb", "t")));

  auto before = guard.current();
  ASSERT_TRUE(vault::private_vault_delete_identity(*state, "a"));  // another user's: the session stays
  EXPECT_EQ(guard.current(), before);
  EXPECT_EQ(vault::private_vault_is_unlocked(*state, "b"), true);
  auto conn = db();
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM native_private_vault WHERE user_id = 'a'"), 0);
  // The only binding belonged to wa1 and went with the document.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM native_vault_sync"), 0);
  EXPECT_EQ(vault::private_vault_identity_exists(*state, "a"), false);

  ASSERT_TRUE(vault::private_vault_delete_identity(*state, "b"));  // no password needed
  // One step for the session that was dropped, so writes prepared under it can no longer commit.
  EXPECT_EQ(guard.current(), before + 1);
  EXPECT_EQ(vault::private_vault_is_unlocked(*state, "b"), false);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM native_private_vault"), 0);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM native_vault_identity"), 0);
  // An unknown user is no error, and deletion works while the vault is locked.
  EXPECT_TRUE(vault::private_vault_delete_identity(*state, "nobody"));
}

// An exception thrown while the session is held marks its mutex as poisoned. From then on the
// session may be half changed, so calls must report this and not read it.
TEST_F(Identity, APoisonedSessionMutexIsReportedNotUsed) {
  ASSERT_TRUE(unlock("u", ""));
  try {
    // The guard is destroyed while the exception unwinds, and that is what poisons the mutex;
    // releasing it before the throw would not.
    auto session = state->session().lock();
    throw std::runtime_error("failure while the session was held");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(state->active_key().error(), msg::kLockUnavailable);
  EXPECT_EQ(vault::private_vault_is_unlocked(*state, "u").error(), msg::kLockUnavailable);
  EXPECT_EQ(vault::lock_private_vault(*state).error(), msg::kLockUnavailable);
  EXPECT_EQ(unlock("u", "").error(), msg::kLockUnavailable);
  EXPECT_EQ(vault::private_vault_delete_identity(*state, "u").error(), msg::kLockUnavailable);
  EXPECT_EQ(enable("u", "pw").error(), msg::kLockUnavailable);
  auto conn = db();
  // The refused deletion above must not have touched the database.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM native_vault_identity"), 1);
  // The commit reports a conflict here and not the lock error, the same answer as for other
  // session changes.
  EXPECT_EQ(vault::commit_private_vault_write(*state, guard.current(), "w", "u", "", "{}", "", std::nullopt).error(),
            msg::kWriteConflict);
  // The callback would give 1; an error in its place shows that a poisoned session does not count
  // as the expected one.
  auto step = state->with_vault_session("u", guard.current(), [] { return std::expected<int, std::string>(1); });
  EXPECT_EQ(step.error(), "ICLOUD_SESSION_CHANGED");
}

using EnablePassphrase = StoreTest;

// Enabling re-seals the documents, switches the identity and replaces the key in the session,
// without a new unlock.
TEST_F(EnablePassphrase, SealsEveryPlainDocumentUnderTheNewKey) {
  ASSERT_TRUE(unlock("u", ""));
  for (const char* ws : {"w1", "w2", "w3"}) ASSERT_TRUE(write(document(ws, std::string("rev-") + ws)));
  const auto before = guard.current();
  ASSERT_TRUE(enable("u", "new secret"));
  // One step, which turns writes prepared under the plain session into conflicts.
  EXPECT_EQ(guard.current(), before + 1);

  auto conn = db();
  EXPECT_EQ(query_int(conn, "SELECT encryption_enabled FROM native_vault_identity"), 1);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM native_private_vault WHERE length(nonce) = 12"), 3);
  // The revision stays as it was, so a caller holding "rev-w2" can still write after the change.
  EXPECT_EQ(query_bytes(conn, "SELECT updated_at FROM native_private_vault WHERE workspace_id = 'w2'"), "rev-w2");
  ASSERT_TRUE(state->active_key()->key.has_value());
  EXPECT_EQ(vault::private_vault_read(*state, "w2"), *vault::canonical_json(document("w2", "rev-w2")));

  // A fresh unlock proves that the stored salt and verifier fit the new passphrase, and not just
  // the key in memory.
  ASSERT_TRUE(vault::lock_private_vault(*state));
  EXPECT_EQ(unlock("u", "wrong").error(), msg::kDecryptFailed);
  ASSERT_TRUE(unlock("u", "new secret"));
  for (const char* ws : {"w1", "w2", "w3"}) {
    EXPECT_EQ(vault::private_vault_read(*state, ws), *vault::canonical_json(document(ws, std::string("rev-") + ws)));
  }
  EXPECT_EQ(enable("u", "again").error(), msg::kAlreadyEnabled);
}

TEST_F(EnablePassphrase, RefusalsChangeNeitherTheFileNorTheSession) {
  // Enabling has its own sentence for a locked vault, different from the kLockedSignIn of the
  // document calls.
  EXPECT_EQ(enable("u", "pw").error(), msg::kLocked);
  ASSERT_TRUE(unlock("u", ""));
  ASSERT_TRUE(write(document("w1", "t1")));
  EXPECT_EQ(enable("v", "pw").error(), msg::kOtherUser);

  const auto before = guard.current();
  EXPECT_EQ(enable("u", "").error(), msg::kEmptyPassword);
  // Even the refused empty password advances the generation, so a write prepared before it has to
  // be repeated although nothing else changed.
  EXPECT_EQ(guard.current(), before + 1);
  auto conn = db();
  EXPECT_EQ(query_int(conn, "SELECT encryption_enabled FROM native_vault_identity"), 0);
  EXPECT_FALSE(state->active_key()->key.has_value());

  // One document is already sealed: nothing is re-sealed and the identity stays plain.
  exec(conn, "INSERT INTO native_private_vault VALUES ('w2', 'u', x'000102030405060708090a0b', x'00', 't')");
  // The sealed row cannot be read by a session without a key, so the operation stops, and w1 must
  // still have its empty nonce.
  EXPECT_EQ(enable("u", "pw").error(), msg::kRequiresPassword);
  EXPECT_EQ(query_int(conn, "SELECT length(nonce) FROM native_private_vault WHERE workspace_id = 'w1'"), 0);
  EXPECT_EQ(query_int(conn, "SELECT encryption_enabled FROM native_vault_identity"), 0);
  EXPECT_FALSE(state->active_key()->key.has_value());
}

// The session is still plain while the row already says encrypted. The documents must not be
// re-sealed under a key that the identity row does not match, so the whole change is undone.
TEST_F(EnablePassphrase, AnIdentityRowThatDidNotChangeFailsTheWholeOperation) {
  ASSERT_TRUE(unlock("u", ""));
  ASSERT_TRUE(write(document("w1", "t1")));
  auto conn = db();
  // Another writer turned the row into a passphrase identity meanwhile.
  exec(conn, "UPDATE native_vault_identity SET encryption_enabled = 1");
  auto result = enable("u", "pw");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), msg::kEnableIdentityChanged);
  // The empty nonce shows that w1 is stored in plain form again, and the session can still read it
  // without a key.
  EXPECT_EQ(query_int(conn, "SELECT length(nonce) FROM native_private_vault"), 0);
  EXPECT_EQ(vault::private_vault_read(*state, "w1"), *vault::canonical_json(document("w1", "t1")));
  EXPECT_FALSE(state->active_key()->key.has_value());
}

namespace {
// Searches the raw bytes, so remains on free pages and in log frames count too, although no SQL
// query would show them.
bool file_contains(const std::string& path, const std::string& needle) {
  return read_file(path).find(needle) != std::string::npos;
}
}  // namespace

TEST_F(EnablePassphrase, LeavesNoPlaintextCopyInTheFile) {
  ASSERT_TRUE(unlock("u", ""));
  // An idle connection keeps the write-ahead log alive between the commands
  // (as any other open connection of the program does), so it collects
  // every plain version written below.
  auto idle = db();
  query_int(idle, "SELECT count(*) FROM native_private_vault");
  // Several versions, large enough for overflow pages, so old plaintext sits on free pages.
  const std::string filler(6000, 'f');
  // Empty in the first round, which creates w1; later rounds name the revision just written, so
  // each one replaces the row and leaves an old version behind.
  std::optional<std::string> previous;
  for (int version = 0; version < 4; ++version) {
    const std::string rev = "v" + std::to_string(version);
    json extra = {{"secretNote", "PLAINTEXT-MARKER-" + rev}, {"filler", filler}};
    ASSERT_TRUE(write(document("w1", rev, extra), previous));
    ASSERT_TRUE(write(document("w2-" + rev, rev, {{"secretNote", "PLAINTEXT-MARKER-other"}})));
    previous = rev;
  }
  // The marker must be found before enabling, or its absence afterwards would prove nothing.
  ASSERT_TRUE(file_contains(path, "PLAINTEXT-MARKER") || file_contains(path + "-wal", "PLAINTEXT-MARKER"));

  ASSERT_TRUE(enable("u", "pw"));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(file_contains(path + suffix, "PLAINTEXT-MARKER")) << "file" << suffix;
  }
  // The newest version, v3, must still decrypt; removing old copies must not cost the current
  // document.
  EXPECT_EQ(vault::private_vault_read(*state, "w1")->find("PLAINTEXT-MARKER-v3") != std::string::npos, true);
}

// Clearing old plain text needs other readers out of the way. A reader in the middle of a
// transaction must not make enabling fail; the remaining cleaning is done by the next
// initialisation.
TEST_F(EnablePassphrase, ABusyReaderDoesNotFailItAndTheNextStartFinishesTheScrub) {
  ASSERT_TRUE(unlock("u", ""));
  ASSERT_TRUE(write(document("w1", "t1", {{"secretNote", "PLAINTEXT-MARKER"}, {"filler", std::string(9000, 'x')}})));
  {
    auto reader = db();
    // A plain BEGIN takes no snapshot yet; the first query below does, which is why it has to come
    // before enable.
    exec(reader, "BEGIN");
    ASSERT_EQ(query_int(reader, "SELECT count(*) FROM native_private_vault"), 1);  // holds a read snapshot
    ASSERT_TRUE(enable("u", "pw"));
    // The reader still sees the plain row of its own snapshot, so the old pages have to stay until
    // it commits.
    EXPECT_EQ(query_int(reader, "SELECT count(*) FROM native_private_vault WHERE length(nonce) = 0"), 1);
    exec(reader, "COMMIT");
    // Keep a connection open so that closing the reader is not the last close.
    auto keeper = db();
    // Runs after the reader's commit, when no snapshot needs the old pages and they can be cleared
    // from the database and the log.
    ASSERT_TRUE(vault::initialize_database(path));  // the next start
    for (const char* suffix : {"", "-wal"}) {
      EXPECT_FALSE(file_contains(path + suffix, "PLAINTEXT-MARKER")) << "file" << suffix;
    }
  }
  ASSERT_TRUE(vault::lock_private_vault(*state));
  ASSERT_TRUE(unlock("u", "pw"));
  // Finds the marker again through decryption: it is gone from the files but not from the
  // document.
  EXPECT_NE(vault::private_vault_read(*state, "w1")->find("PLAINTEXT-MARKER"), std::string::npos);
}
