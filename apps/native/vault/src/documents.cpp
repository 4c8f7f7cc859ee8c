/*
 * Seals, stores and opens the documents of the unlocked user, one row per workspace. A read takes
 * a copy of the session and a connection, fetches nonce and bytes in one transaction and decodes
 * them in memory. A write notes the generation, encodes the document with the session key and goes
 * through commit_private_vault_write, which takes the session lock and checks that session and
 * generation still match before write_private_vault_record runs its conditional statement.
 * Throughout, an empty nonce marks a payload stored without a key.
 */
#include "vault/documents.hpp"

#include "sync/generation.hpp"
#include "sync/vault_sync.hpp"
#include "vault/json_text.hpp"
#include "vault/messages.hpp"

namespace tallowmere::vault {

namespace {

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

constexpr std::string_view kWorkspaceHeader = "x-tallowmere-workspace-id";
constexpr std::string_view kExpectedHeader = "x-tallowmere-expected-updated-at";

// Header names are compared without regard to case, for ASCII letters only:
// "X-Tallowmere-Workspace-Id" matches kWorkspaceHeader. The folding is done by hand and so does
// not depend on the locale.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Returns the first match in the order of the map, or null when there is none. The pointer refers
// into `headers` and lasts only as long as that map does.
const std::string* find_header(const HeaderMap& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return &value;
  }
  return nullptr;
}

// Tab or visible ASCII and blank only.
bool is_header_text(std::string_view value) {
  // The bytes are read as unsigned char so that 0x80 and above compare as large values and are
  // refused; as a signed char they would be negative. An empty value passes.
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// The string at "/workspace/id", if it is one.
const std::string* document_workspace_id(const nlohmann::json& document) {
  // Each level is tested before it is entered, so a document of another shape gives null instead
  // of an exception. The result points into `document`, which has to outlive it.
  if (!document.is_object()) return nullptr;
  const auto workspace = document.find("workspace");
  if (workspace == document.end() || !workspace->is_object()) return nullptr;
  const auto id = workspace->find("id");
  if (id == workspace->end() || !id->is_string()) return nullptr;
  return &id->get_ref<const std::string&>();
}

// A missing or non-string "updatedAt" is not an error: the revision is then the empty text, which
// is stored and compared like any other revision.
std::string document_revision(const nlohmann::json& document) {
  if (!document.is_object()) return {};
  const auto updated = document.find("updatedAt");
  if (updated == document.end() || !updated->is_string()) return {};
  return updated->get<std::string>();
}

// Opens a connection for the unlocked user: the session copy and the
// connection, or the first error.
struct Access {
  // A copy taken under no lasting lock: the session may be locked or changed while a caller still
  // works with it. Reads accept that, whereas writes check the session again before they store
  // anything.
  ActiveKey active;
  sqlite::Database db;
};
// The session is asked first, so without an active key no connection is opened and the session's
// error is the one reported.
std::expected<Access, std::string> open_for_session(NativeVaultState& state) {
  auto active = state.active_key();
  if (!active) return fail(active.error());
  auto db = state.connection();
  if (!db) return fail(db.error());
  return Access{std::move(*active), std::move(*db)};
}

// The revision of the unlocked user's row: none when there is no row.
std::expected<std::optional<std::string>, std::string> read_revision(sqlite::Database& db,
                                                                     std::string_view workspace_id,
                                                                     std::string_view user_id) {
  // Both ids are in the condition, so a workspace that belongs to another user looks the same as
  // one that does not exist.
  auto stmt = db.prepare("SELECT updated_at FROM native_private_vault WHERE workspace_id = ?1 AND user_id = ?2");
  if (!stmt) return fail(stmt.error());
  stmt->bind_text(1, workspace_id).bind_text(2, user_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // An empty optional means no row, which differs from a row whose revision is the empty text;
  // callers test for the first and pass on the second.
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(std::string(stmt->column_text(0)));
}

}  // namespace

// Ties a sealed document to its owner and workspace: user "u1" and workspace "w1" give "u1:w1".
// The text is built again for every open, so changing its form, or moving a ciphertext to another
// row, makes the stored document impossible to open.
std::string document_associated_data(std::string_view user_id, std::string_view workspace_id) {
  std::string data;
  data.reserve(user_id.size() + 1 + workspace_id.size());
  data.append(user_id);
  data.push_back(':');
  data.append(workspace_id);
  return data;
}

std::expected<VaultPayload, std::string> encode_vault_payload(const std::optional<SecretBytes>& key,
                                                              std::string_view plaintext,
                                                              std::string_view associated_data) {
  // Without a key the document is kept as it is, and the empty nonce records that. The decoders
  // rely on this mark, so no other path may store a plain document with a nonce.
  if (!key) return VaultPayload{std::string(), std::string(plaintext)};
  auto sealed = encrypt(*key, plaintext, associated_data);
  if (!sealed) return fail(sealed.error());
  return VaultPayload{std::move(sealed->nonce), std::move(sealed->ciphertext)};
}

// The key decides the path and the nonce is only a cross-check: with a key the bytes must decrypt,
// without one they are returned unchanged unless a nonce shows that they were sealed.
std::expected<std::string, std::string> decode_vault_payload(const std::optional<SecretBytes>& key,
                                                             std::string_view nonce, std::string_view ciphertext,
                                                             std::string_view associated_data) {
  if (key) return decrypt(*key, nonce, ciphertext, associated_data);
  if (!nonce.empty()) return fail(msg::kRequiresPassword);
  return std::string(ciphertext);
}

// Same rules as decode_vault_payload, but `buffer` is both the input and the output. After an
// error its content is not to be used as a document.
std::expected<void, std::string> decode_vault_payload_in_place(const std::optional<SecretBytes>& key,
                                                               std::string_view nonce, std::string& buffer,
                                                               std::string_view associated_data) {
  if (key) return decrypt_in_place(*key, nonce, buffer, associated_data);
  if (!nonce.empty()) return fail(msg::kRequiresPassword);
  return {};
}

// The returned bytes have not been checked as UTF-8; private_vault_read adds that step.
std::expected<std::string, std::string> read_private_vault_payload(NativeVaultState& state,
                                                                   std::string_view workspace_id) {
  auto access = open_for_session(state);
  if (!access) return fail(access.error());
  const std::string& user_id = access->active.user_id;
  sqlite::Database& db = access->db;
  // One read transaction: the nonce and the ciphertext come from the same
  // version of the row.
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return fail(transaction.error());
  std::int64_t rowid = 0;
  std::string nonce;
  {
    // The rowid is needed because the blob is then read by table, column and rowid instead of
    // through a result column. The inner scope ends the statement before that read and before the
    // commit, so that it does not hold the read open any longer.
    auto stmt = db.prepare("SELECT rowid, nonce FROM native_private_vault WHERE workspace_id = ?1 AND user_id = ?2");
    if (!stmt) return fail(stmt.error());
    stmt->bind_text(1, workspace_id).bind_text(2, user_id);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(msg::kNotAvailable);
    rowid = stmt->column_int64(0);
    nonce = std::string(stmt->column_blob(1));
  }
  // The stored bytes go straight into the buffer that is opened in place and
  // answered: one copy of the document, however large.
  std::string payload;
  if (auto read = db.read_blob("native_private_vault", "ciphertext", rowid, payload); !read) {
    return fail(read.error());
  }
  // The transaction ends before decoding, so a large document is not decrypted while the database
  // snapshot is still held.
  if (auto done = transaction->commit(); !done) return fail(done.error());
  if (auto opened =
          decode_vault_payload_in_place(access->active.key, nonce, payload, document_associated_data(user_id, workspace_id));
      !opened) {
    return fail(opened.error());
  }
  return payload;
}

// Only the row's existence is looked up; nothing is decrypted, so true does not say that the
// document can be opened.
std::expected<bool, std::string> private_vault_has(NativeVaultState& state, std::string_view workspace_id) {
  auto access = open_for_session(state);
  if (!access) return fail(access.error());
  auto stmt = access->db.prepare("SELECT 1 FROM native_private_vault WHERE workspace_id = ?1 AND user_id = ?2");
  if (!stmt) return fail(stmt.error());
  stmt->bind_text(1, workspace_id).bind_text(2, access->active.user_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return *row;
}

// The text is handed on as a JSON body without being parsed again, so bytes that are not valid
// UTF-8 are turned into an error here.
std::expected<std::string, std::string> private_vault_read(NativeVaultState& state, std::string_view workspace_id) {
  auto payload = read_private_vault_payload(state, workspace_id);
  if (!payload) return payload;
  if (auto valid = validate_utf8(*payload); !valid) return fail(valid.error());
  return payload;
}

std::expected<std::string, std::string> private_vault_read_raw(NativeVaultState& state,
                                                               std::string_view workspace_id) {
  return private_vault_read(state, workspace_id);
}

// The revision is kept in its own column outside the sealed bytes, so it can be answered without
// reading or decrypting the document.
std::expected<std::string, std::string> private_vault_revision(NativeVaultState& state,
                                                               std::string_view workspace_id) {
  auto access = open_for_session(state);
  if (!access) return fail(access.error());
  auto revision = read_revision(access->db, workspace_id, access->active.user_id);
  if (!revision) return fail(revision.error());
  if (!*revision) return fail(msg::kNotAvailable);
  return std::move(**revision);
}

std::expected<VaultDescriptor, std::string> private_vault_descriptor(NativeVaultState& state,
                                                                     std::string_view workspace_id) {
  auto access = open_for_session(state);
  if (!access) return fail(access.error());
  auto revision = read_revision(access->db, workspace_id, access->active.user_id);
  // A failed query and a missing row give the same message here, unlike in private_vault_revision,
  // which tells them apart.
  if (!revision || !*revision) return fail(msg::kUnavailable);
  auto binding = vault_sync::binding(access->db, workspace_id, access->active.user_id);
  if (!binding) return fail(binding.error());
  // A workspace without a sync binding is writable. With a binding the answer follows
  // allows_local_writes: true gives read_only false, false gives read_only true.
  const bool read_only = binding->has_value() && !(*binding)->allows_local_writes();
  return VaultDescriptor{std::move(**revision), read_only};
}

// The number of deleted rows is not examined, so deleting a workspace the user does not have
// succeeds without effect.
std::expected<void, std::string> private_vault_delete(NativeVaultState& state, std::string_view workspace_id) {
  auto access = open_for_session(state);
  if (!access) return fail(access.error());
  auto stmt = access->db.prepare("DELETE FROM native_private_vault WHERE workspace_id = ?1 AND user_id = ?2");
  if (!stmt) return fail(stmt.error());
  stmt->bind_text(1, workspace_id).bind_text(2, access->active.user_id);
  return stmt->run();
}

std::expected<void, std::string> private_vault_write(NativeVaultState& state, const nlohmann::json& document,
                                                     const std::optional<std::string>& expected_updated_at) {
  // Read before the session copy. If a lock or unlock falls between this line and the commit, the
  // numbers differ and the write is refused; read later, the number could already belong to the
  // new session while the payload was sealed for the old one.
  const std::uint64_t generation = state.generation().current();
  auto active = state.active_key();
  if (!active) return fail(active.error());
  const std::string* workspace_id = document_workspace_id(document);
  if (workspace_id == nullptr) return fail(msg::kWorkspaceIdMissing);
  const std::string revision = document_revision(document);
  // What is stored is the canonical text of the parsed document, so a later read returns that form
  // and not the caller's spacing.
  auto text = canonical_json(document);
  if (!text) return fail(text.error());
  auto payload =
      encode_vault_payload(active->key, *text, document_associated_data(active->user_id, *workspace_id));
  if (!payload) return fail(payload.error());
  return commit_private_vault_write(state, generation, *workspace_id, active->user_id, payload->nonce,
                                    payload->ciphertext, revision, expected_updated_at);
}

// Takes the document as bytes, with the workspace named twice: in a header and inside the body.
// The body is scanned but stored byte for byte, so a read returns exactly what was sent.
std::expected<void, std::string> private_vault_write_raw(NativeVaultState& state, std::string_view body,
                                                         bool raw_body, const HeaderMap& headers) {
  const std::uint64_t generation = state.generation().current();
  auto active = state.active_key();
  if (!active) return fail(active.error());
  if (!raw_body) return fail(msg::kRawBodyRequired);

  const std::string* workspace_header = find_header(headers, kWorkspaceHeader);
  if (workspace_header == nullptr) return fail(msg::kHeaderMissing);
  if (!is_header_text(*workspace_header)) return fail(msg::kHeaderInvalid);
  std::optional<std::string> expected_updated_at;
  // An absent header leaves expected_updated_at unset and asks for a creation; a present one asks
  // for a replacement.
  if (const std::string* expected = find_header(headers, kExpectedHeader)) {
    if (!is_header_text(*expected)) return fail(msg::kExpectedHeaderInvalid);
    expected_updated_at = *expected;  // an empty value is the empty revision, not a creation
  }

  auto facts = scan_document(body);
  if (!facts) return fail(facts.error());
  if (!facts->workspace_id) return fail(msg::kWorkspaceIdMissing);
  // The id in the body decides where the document goes, and the header has to agree: header "w1"
  // with a body for "w2" is refused before anything is sealed.
  if (*facts->workspace_id != *workspace_header) return fail(msg::kWorkspaceMismatch);

  auto payload =
      encode_vault_payload(active->key, body, document_associated_data(active->user_id, *facts->workspace_id));
  if (!payload) return fail(payload.error());
  return commit_private_vault_write(state, generation, *facts->workspace_id, active->user_id, payload->nonce,
                                    payload->ciphertext, facts->revision, expected_updated_at);
}

// Last step of both writes. The payload was sealed without holding the session lock, so everything
// it was based on is checked again here.
std::expected<void, std::string> commit_private_vault_write(NativeVaultState& state, std::uint64_t generation,
                                                            std::string_view workspace_id, std::string_view user_id,
                                                            std::string_view nonce, const std::string& ciphertext,
                                                            std::string_view revision,
                                                            const std::optional<std::string>& expected_updated_at) {
  auto db = state.connection();
  if (!db) return fail(db.error());
  // Held until the function returns, so lock_private_vault, and the point at which an unlock
  // replaces the session, wait for the write to finish.
  auto session = state.session().lock();
  if (session.poisoned()) return fail(msg::kWriteConflict);
  if (state.generation().current() != generation || !session->has_value() || (*session)->user_id != user_id) {
    return fail(msg::kWriteConflict);
  }
  // unlock_private_vault cancels once before it takes the session lock, so the generation can
  // still move after the test above. It is therefore passed on here as well, and a change found at
  // this stage becomes the same conflict.
  auto written = state.generation().with_generation(generation, [&]() {
    return write_private_vault_record(*db, workspace_id, user_id, nonce, ciphertext, revision, expected_updated_at);
  });
  if (!written && written.error() == icloud_bridge::kSessionChanged) return fail(msg::kWriteConflict);
  return written;
}

std::expected<void, std::string> write_private_vault_record(sqlite::Database& db, std::string_view workspace_id,
                                                            std::string_view user_id, std::string_view nonce,
                                                            const std::string& ciphertext, std::string_view revision,
                                                            const std::optional<std::string>& expected_updated_at) {
  // Gives a bound workspace its own error message. The statement below tests the binding again,
  // which covers a binding that changes between the two.
  if (auto editable = vault_sync::ensure_editable(db, workspace_id, user_id); !editable) return editable;
  // One conditional statement. A new row is offered only when no binding of
  // the workspace forbids local edits (another user's binding, a mode other
  // than "EDIT", a shared flag that is not false, read with json_extract: a
  // missing mode counts as the empty text, a missing shared flag as shared).
  // Without an expected revision it is a creation that never overwrites: any
  // existing row, of any user, leaves the statement without effect. With one,
  // only the writer's row carrying exactly that revision is replaced. (This is
  // the insert-or-update upsert with the expected revision tested on both
  // sides, written as one statement per case: the single INSERT ... SELECT
  // form copies the whole document through SQLite's registers and costs two
  // to three times as much for large documents.)
  static constexpr const char* kBindingAllows = R"sql(
      NOT EXISTS (
        SELECT 1 FROM native_vault_sync
        WHERE workspace_id = ?1
          AND (user_id <> ?2
               OR COALESCE(json_extract(binding, '$.mode'), '') <> 'EDIT'
               OR COALESCE(json_extract(binding, '$.shared'), 1) <> 0)))sql";
  // With "r1" stored, an expected "r1" updates one row, an expected "r0" updates none, and no
  // expected value inserts nothing because the row exists. The WHERE after SELECT also keeps
  // SQLite from reading ON CONFLICT as a join condition.
  const std::string sql =
      expected_updated_at
          ? std::string("UPDATE native_private_vault SET nonce = ?3, ciphertext = ?4, updated_at = ?5 "
                        "WHERE workspace_id = ?1 AND user_id = ?2 AND updated_at = ?6 AND") +
                kBindingAllows
          : std::string("INSERT INTO native_private_vault (workspace_id, user_id, nonce, ciphertext, updated_at) "
                        "SELECT ?1, ?2, ?3, ?4, ?5 WHERE") +
                kBindingAllows + " ON CONFLICT(workspace_id) DO NOTHING";
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  stmt->bind_text(1, workspace_id)
      .bind_text(2, user_id)
      .bind_blob(3, nonce)
      .bind_blob_in_place(4, ciphertext)  // a sealed document of up to many megabytes
      .bind_text(5, revision);
  // Only the UPDATE has a ?6; binding it for the INSERT would be out of range.
  if (expected_updated_at) stmt->bind_text(6, *expected_updated_at);
  if (auto done = stmt->run(); !done) return done;
  // Every refused case, whether a stale revision, an existing row or a forbidding binding, runs
  // without an SQL error and shows only as zero changed rows.
  if (db.changes() != 1) return fail(msg::kWriteConflict);
  return {};
}

}  // namespace tallowmere::vault
