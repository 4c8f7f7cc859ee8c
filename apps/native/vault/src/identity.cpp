/*
 * Manages who may open the vault: it creates identities, turns a password into a key, and opens,
 * closes and removes sessions. An identity is either plain, with no key, or encrypted, with a salt
 * and a sealed known text that proves a password right without storing it. The session holds the
 * user id and the optional key that the document functions use. Whatever changes the session does
 * so under its lock and cancels pending work by moving the generation, so that a write prepared
 * for the earlier session is refused when it commits.
 */
#include "vault/identity.hpp"

#include <vector>

#include "common/crypto.hpp"
#include "vault/documents.hpp"
#include "vault/messages.hpp"

namespace tallowmere::vault {

namespace {

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// How long the closing checkpoint waits for readers before leaving the rest
// to the next start.
constexpr int kCheckpointWaitMs = 1000;

// 19456 KiB is 19 MiB of memory for each derivation. The row stores the salt but not these values,
// so changing any of them gives another key for the same password, and existing identities and
// documents no longer open.
constexpr crypto::Argon2Params kArgon2{.time_cost = 2, .memory_kib = 19456, .parallelism = 1, .output_size = kKeySize};

// For a plain identity the three texts are empty and encryption_enabled is 0; any other value of
// the flag is treated as encrypted.
struct IdentityRow {
  std::string salt;
  std::string verifier_nonce;
  std::string verifier_ciphertext;
  std::int64_t encryption_enabled = 1;
};

// Three outcomes: an error if the query fails, an empty optional if the user has no identity, and
// otherwise the row.
std::expected<std::optional<IdentityRow>, std::string> read_identity(sqlite::Database& db, std::string_view user_id) {
  auto stmt = db.prepare(
      "SELECT salt, verifier_nonce, verifier_ciphertext, encryption_enabled FROM native_vault_identity "
      "WHERE user_id = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind_text(1, user_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<IdentityRow>();
  return IdentityRow{std::string(stmt->column_blob(0)), std::string(stmt->column_blob(1)),
                     std::string(stmt->column_blob(2)), stmt->column_int64(3)};
}

std::expected<void, std::string> insert_identity(sqlite::Database& db, std::string_view user_id, std::string_view salt,
                                                 std::string_view nonce, std::string_view verifier, bool encrypted) {
  auto stmt = db.prepare(
      "INSERT INTO native_vault_identity (user_id, salt, verifier_nonce, verifier_ciphertext, encryption_enabled) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return fail(stmt.error());
  stmt->bind_text(1, user_id).bind_blob(2, salt).bind_blob(3, nonce).bind_blob(4, verifier).bind_int64(
      5, encrypted ? 1 : 0);
  return stmt->run();
}

}  // namespace

// The same password and salt give the same key, which is how an unlock finds again the key the
// documents were sealed with.
std::expected<SecretBytes, std::string> derive_key(std::string_view password, std::string_view salt) {
  auto key = crypto::argon2id(password, salt, kArgon2);
  if (!key) return fail(msg::kDeriveFailed);
  return std::move(*key);
}

// The first unlock of a user also creates the identity, and the password given then decides its
// kind: an empty one makes it plain, any other makes it encrypted. If a later step fails, the
// session that was open before stays in place.
std::expected<void, std::string> unlock_private_vault(NativeVaultState& state, std::string_view user_id,
                                                      SecretBytes password) {
  // Done before anything can fail, so even an unlock that is then refused makes writes already in
  // preparation end in a conflict.
  state.generation().cancel_pending();
  auto db = state.connection();
  if (!db) return fail(db.error());
  auto identity = read_identity(*db, user_id);
  if (!identity) return fail(identity.error());

  std::optional<SecretBytes> key;
  if (!*identity) {
    if (!password.empty()) {
      auto salt = crypto::random_bytes(kSaltSize);
      if (!salt) return fail(msg::kDeriveFailed);
      auto derived = derive_key(password.view(), *salt);
      if (!derived) return fail(derived.error());
      // The known text is sealed with the user id as associated data, so a verifier copied to
      // another user's row does not open there.
      auto verifier = encrypt(*derived, kVerifierText, user_id);
      if (!verifier) return fail(verifier.error());
      if (auto inserted = insert_identity(*db, user_id, *salt, verifier->nonce, verifier->ciphertext, true);
          !inserted) {
        return inserted;
      }
      key = std::move(*derived);
    } else if (auto inserted = insert_identity(*db, user_id, {}, {}, {}, false); !inserted) {
      return inserted;
    }
  } else if ((*identity)->encryption_enabled != 0) {
    const IdentityRow& row = **identity;
    auto derived = derive_key(password.view(), row.salt);
    if (!derived) return fail(derived.error());
    auto opened = decrypt(*derived, row.verifier_nonce, row.verifier_ciphertext, user_id);
    if (!opened) return fail(opened.error());
    // The result is kept before the wipe, which destroys the text it was compared with.
    const bool matches = *opened == kVerifierText;
    wipe(*opened);
    if (!matches) return fail(msg::kVerificationFailed);
    key = std::move(*derived);
  }
  // A plain identity: the password is not examined and the session has no key.

  auto session = state.session().lock();
  if (session.poisoned()) return fail(msg::kLockUnavailable);
  // The second cancel catches writes that began after the first one, while the key was being
  // derived, and that still belong to the session about to be replaced.
  state.generation().cancel_pending();
  *session = UnlockedVault{std::string(user_id), std::move(key)};  // the previous key is wiped
  return {};
}

// Succeeds when nothing is unlocked as well. A write waiting for the session lock finds the
// generation moved and the session empty, and is refused.
std::expected<void, std::string> lock_private_vault(NativeVaultState& state) {
  auto session = state.session().lock();
  if (session.poisoned()) return fail(msg::kLockUnavailable);
  state.generation().cancel_pending();
  session->reset();
  return {};
}

// A locked vault and a vault open for another user both give false; only a poisoned lock is an
// error.
std::expected<bool, std::string> private_vault_is_unlocked(NativeVaultState& state, std::string_view user_id) {
  auto session = state.session().lock();
  if (session.poisoned()) return fail(msg::kLockUnavailable);
  return session->has_value() && (*session)->user_id == user_id;
}

std::expected<bool, std::string> private_vault_identity_exists(NativeVaultState& state, std::string_view user_id) {
  auto db = state.connection();
  if (!db) return fail(db.error());
  auto identity = read_identity(*db, user_id);
  if (!identity) return fail(identity.error());
  return identity->has_value();
}

// A user without an identity gives false, just as a plain one does; private_vault_identity_exists
// tells the two apart. Neither needs an open session.
std::expected<bool, std::string> private_vault_requires_passphrase(NativeVaultState& state,
                                                                   std::string_view user_id) {
  auto db = state.connection();
  if (!db) return fail(db.error());
  auto identity = read_identity(*db, user_id);
  if (!identity) return fail(identity.error());
  return identity->has_value() && (*identity)->encryption_enabled != 0;
}

std::expected<void, std::string> private_vault_delete_identity(NativeVaultState& state, std::string_view user_id) {
  {
    // The session is closed before the rows go, so no write can follow for this user under the old
    // session. If the deletion then fails, the vault stays locked and the data remains. Another
    // user's session is left alone.
    auto session = state.session().lock();
    if (session.poisoned()) return fail(msg::kLockUnavailable);
    if (session->has_value() && (*session)->user_id == user_id) {
      state.generation().cancel_pending();
      session->reset();
    }
  }
  auto db = state.connection();
  if (!db) return fail(db.error());
  auto transaction = sqlite::Transaction::begin(*db);
  if (!transaction) return fail(transaction.error());
  // Documents go before the identity they refer to, so the order holds with foreign keys enforced
  // and does not depend on the cascade.
  for (const char* sql : {"DELETE FROM native_private_vault WHERE user_id = ?1",
                          "DELETE FROM native_vault_identity WHERE user_id = ?1"}) {
    auto stmt = db->prepare(sql);
    if (!stmt) return fail(stmt.error());
    stmt->bind_text(1, user_id);
    if (auto done = stmt->run(); !done) return done;
  }
  return transaction->commit();
}

// Seals all plain documents of one user and makes the identity encrypted, in one transaction. The
// new key is returned only after the commit, so a caller never holds a key the database does not
// know.
std::expected<SecretBytes, std::string> encrypt_existing_vaults_with_passphrase(sqlite::Database& db,
                                                                                std::string_view user_id,
                                                                                const SecretBytes& password) {
  // An empty password stands for a plain identity at first unlock, so it cannot be used to turn
  // encryption on.
  if (password.empty()) return fail(msg::kEmptyPassword);
  auto salt = crypto::random_bytes(kSaltSize);
  if (!salt) return fail(msg::kDeriveFailed);
  auto key = derive_key(password.view(), *salt);
  if (!key) return fail(key.error());
  auto verifier = encrypt(*key, kVerifierText, user_id);
  if (!verifier) return fail(verifier.error());

  struct Row {
    std::string workspace_id;
    std::string nonce;
    std::string ciphertext;
    std::string updated_at;
  };
  // The rows are collected first because SQLite leaves it undefined what a running SELECT sees of
  // rows updated in the same table. All plain documents of the user are therefore in memory at
  // once.
  std::vector<Row> rows;
  {
    auto stmt = db.prepare(
        "SELECT workspace_id, nonce, ciphertext, updated_at FROM native_private_vault WHERE user_id = ?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind_text(1, user_id);
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      rows.push_back({std::string(stmt->column_text(0)), std::string(stmt->column_blob(1)),
                      std::string(stmt->column_blob(2)), std::string(stmt->column_text(3))});
    }
  }

  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return fail(transaction.error());
  auto update = db.prepare(
      "UPDATE native_private_vault SET nonce = ?1, ciphertext = ?2, updated_at = ?3 "
      "WHERE workspace_id = ?4 AND user_id = ?5");
  if (!update) return fail(update.error());
  for (Row& row : rows) {
    // A nonce means the row is already sealed under some key. Sealing it again would hide it under
    // two layers, so the whole change is given up.
    if (!row.nonce.empty()) return fail(msg::kRequiresPassword);
    auto sealed = encrypt(*key, row.ciphertext, document_associated_data(user_id, row.workspace_id));
    // Wiped before the result is examined, so this plain copy is also erased when sealing fails.
    wipe(row.ciphertext);
    if (!sealed) return fail(sealed.error());
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    update->reset();
    // updated_at is written back unchanged: the content is the same, so a client that holds the
    // revision "r1" can still use it as its expected one.
    update->bind_blob(1, sealed->nonce)
        .bind_blob(2, sealed->ciphertext)
        .bind_text(3, row.updated_at)
        .bind_text(4, row.workspace_id)
        .bind_text(5, user_id);
    if (auto done = update->run(); !done) return fail(done.error());
  }
  auto identity = db.prepare(
      "UPDATE native_vault_identity SET salt = ?1, verifier_nonce = ?2, verifier_ciphertext = ?3, "
      "encryption_enabled = 1 WHERE user_id = ?4 AND encryption_enabled = 0");
  if (!identity) return fail(identity.error());
  identity->bind_blob(1, *salt).bind_blob(2, verifier->nonce).bind_blob(3, verifier->ciphertext).bind_text(4, user_id);
  if (auto done = identity->run(); !done) return fail(done.error());
  // Documents sealed under a key whose salt and verifier were not stored
  // could never be opened again: an identity that did not change is a failure.
  if (db.changes() != 1) return fail(msg::kEnableIdentityChanged);
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  return std::move(*key);
}

// The session lock is held from the checks to the new session, so no write can commit while
// documents are being sealed. On failure the plain session stays as it was.
std::expected<void, std::string> enable_private_vault_passphrase(NativeVaultState& state, std::string_view user_id,
                                                                 SecretBytes password) {
  auto session = state.session().lock();
  if (session.poisoned()) return fail(msg::kLockUnavailable);
  if (!session->has_value()) return fail(msg::kLocked);
  if ((*session)->user_id != user_id) return fail(msg::kOtherUser);
  if ((*session)->key) return fail(msg::kAlreadyEnabled);
  // A write prepared earlier carries an unsealed payload, and its user id would still match
  // afterwards. Only the moved generation keeps it from storing plain text under an encrypted
  // identity.
  state.generation().cancel_pending();

  auto db = state.connection();
  if (!db) return fail(db.error());
  auto key = encrypt_existing_vaults_with_passphrase(*db, user_id, password);
  if (!key) return fail(key.error());
  *session = UnlockedVault{std::string(user_id), std::move(*key)};

  // The pages the plain documents occupied were zeroed when they were freed
  // (secure deletion is on for every connection), but earlier frames of the
  // write-ahead log still hold them: fold the log into the file and truncate
  // it. Best effort after the commit: readers that keep the checkpoint from
  // completing leave it to the next start (or to the last connection closing).
  (void)db->busy_timeout(kCheckpointWaitMs);
  (void)db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return {};
}

}  // namespace tallowmere::vault
