/*
 * Links a workspace's vault row in SQLite to its cloud copy, through one stored JSON binding per
 * workspace, a slot for a snapshot waiting to be uploaded and a table of recovery copies. Create
 * the tables with initialize before the other calls that take a database. While the binding is
 * editable, reserve_pending fills the slot, pending reads it back, and acknowledge empties it and
 * moves the revision on by one. A suspend freezes the binding and turns a waiting snapshot into a
 * recovery copy; preserve_recovery, apply_remote, resume and unbind then demand that frozen
 * binding. The changing operations read the stored binding and write inside one immediate
 * transaction, commit last, and report failure as a code string.
 */
#include "sync/vault_sync.hpp"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <climits>
#include <set>

namespace tallowmere::vault_sync {

namespace {

// Binding::validate() rebuilds the zone from this prefix and the lowercased vault id, so a zone
// holding upper-case hex digits is refused even when vault_id itself is written that way.
constexpr std::string_view kZonePrefix = "TallowmereVault-";

std::unexpected<std::string> fail(std::string_view code) { return std::unexpected(std::string(code)); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Accepts 32 hex digits in either case with hyphens at offsets 8, 13, 18 and 23, 36 characters in
// all. The version and variant digits are not looked at.
bool is_uuid_form(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
    } else if (!is_hex(text[i])) {
      return false;
    }
  }
  return true;
}

// Changes only A to Z, whatever the locale; bytes of multi-byte UTF-8 characters pass through
// unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Both bounds are inclusive and count bytes, not characters: 65 two-byte characters make 130 bytes
// and exceed a maximum of 128.
bool length_within(const std::string& text, std::size_t min, std::size_t max) {
  return text.size() >= min && text.size() <= max;
}

// Must match the keys that binding_json writes and parse_binding reads. The array length is also
// the exact member count demanded of stored text, so after adding a key here, bindings stored
// without it no longer parse.
constexpr const char* kKeys[] = {"vaultId", "keyId",  "account", "zone",     "owner",             "shared",
                                 "device",  "epoch",  "revision", "syncedLocalVersion", "mode"};

// Key names are matched with their case: the envelope spells vaultID and keyID where the binding
// spells vaultId and keyId.
constexpr const char* kEnvelopeKeys[] = {"format", "version", "vaultID", "keyID", "revision", "sealed"};

// A JSON object holding exactly the given keys, each once.
struct StrictObject {
  // The accessors below use at(), which throws for an absent key, so they may be asked only for
  // keys that read_strict_object has checked.
  nlohmann::json value;

  // Like the other accessors, converts nothing: a number or null under a text key answers false
  // and leaves `out` untouched.
  bool text_of(const char* key, std::string& out) const {
    const auto& member = value.at(key);
    if (!member.is_string()) return false;
    out = member.get<std::string>();
    return true;
  }
  bool bool_of(const char* key, bool& out) const {
    const auto& member = value.at(key);
    if (!member.is_boolean()) return false;
    out = member.get<bool>();
    return true;
  }
  // A JSON integer in the signed 64-bit range (no fraction, no exponent form).
  bool int_of(const char* key, std::int64_t& out) const {
    const auto& member = value.at(key);
    // The parser stores integers without a minus sign as unsigned, so an ordinary 7 takes this
    // branch. The range test has to precede the cast: 9223372036854775808 is one above INT64_MAX
    // and would otherwise turn negative.
    if (member.is_number_unsigned()) {
      const auto raw = member.get<std::uint64_t>();
      if (raw > static_cast<std::uint64_t>(INT64_MAX)) return false;
      out = static_cast<std::int64_t>(raw);
      return true;
    }
    // What is left for this test is negative integers, which pass, and everything else, which
    // fails. A literal such as 1.0 or 1e3 is parsed as floating point and so is refused even
    // though its value is whole.
    if (!member.is_number_integer()) return false;
    out = member.get<std::int64_t>();
    return true;
  }
};

// Reads one JSON object with exactly `keys`: any other key, a missing or
// repeated key, or anything but white space after the object fails.
template <std::size_t N>
std::optional<StrictObject> read_strict_object(std::string_view text, const char* const (&keys)[N]) {
  using nlohmann::json;
  // The JSON reader takes a NUL byte for the end of its input and would
  // accept whatever follows it; no valid JSON text holds a raw NUL.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // A parsed object holds one value per key, so its size cannot reveal that a key was written
  // twice. The callback notes repeats while the text is being read.
  bool repeated = false;
  std::set<std::string> seen;
  json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    // Depth 1 means keys of the outermost object. Keys deeper down are not tracked, but a nested
    // object fails later anyway, because the accessors take only texts, booleans and integers.
    if (event == json::parse_event_t::key && depth == 1) {
      if (!seen.insert(parsed.get<std::string>()).second) repeated = true;
    }
    // Keeps the element; answering false would make the parser drop it from the result.
    return true;
  };
  // With exceptions off, a syntax error comes back as a discarded value, which the next check
  // turns into nullopt.
  json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  // Size N together with the presence of all N keys leaves no room for an unknown one. An envelope
  // with a seventh key fails here; one with six keys of which one is misspelled passes here and
  // fails in the loop below.
  if (value.is_discarded() || repeated || !value.is_object() || value.size() != N) return std::nullopt;
  for (const char* key : keys) {
    if (!value.contains(key)) return std::nullopt;
  }
  return StrictObject{std::move(value)};
}

}  // namespace

// Comparing the sizes first avoids building two lowered copies when the answer is already no.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// These texts are what binding_json stores, so they must stay the ones that parse_mode accepts, or
// rows already written stop loading.
std::string_view mode_text(Mode mode) {
  switch (mode) {
    case Mode::Edit:
      return "EDIT";
    case Mode::View:
      return "VIEW";
    case Mode::Suspended:
      return "SUSPENDED";
  }
  return "EDIT";
}

// The match is exact: "edit" in lower case gives nullopt, which parse_binding reports as an
// invalid binding.
std::optional<Mode> parse_mode(std::string_view text) {
  if (text == "EDIT") return Mode::Edit;
  if (text == "VIEW") return Mode::View;
  if (text == "SUSPENDED") return Mode::Suspended;
  return std::nullopt;
}

// Checks the ranges and the rules between fields that JSON types cannot express. A shared binding
// may be View or Suspended but not Edit, epoch and revision run from 1 to kMaxSafeInteger, and
// synced_local_version may be empty while account, owner and device may not.
std::expected<void, std::string> Binding::validate() const {
  const bool ok = is_uuid_form(vault_id) && is_uuid_form(key_id) && length_within(account, 1, 128) &&
                  zone == std::string(kZonePrefix) + ascii_lower(vault_id) && length_within(owner, 1, 255) &&
                  !(shared && mode == Mode::Edit) && length_within(device, 1, 128) && epoch >= 1 &&
                  epoch <= kMaxSafeInteger && revision >= 1 && revision <= kMaxSafeInteger &&
                  synced_local_version.size() <= 128;
  if (!ok) return fail(kInvalidBinding);
  return {};
}

// Checks only the keys, their types and the mode word. A binding with epoch 0 or a foreign zone
// still parses, so a caller that needs the rules kept must also call validate(), as binding()
// does.
std::expected<Binding, std::string> parse_binding(std::string_view text) {
  auto value = read_strict_object(text, kKeys);
  if (!value) return fail(kInvalidBinding);
  const StrictObject& object = *value;
  Binding binding;
  std::string mode;
  if (!object.text_of("vaultId", binding.vault_id) || !object.text_of("keyId", binding.key_id) ||
      !object.text_of("account", binding.account) || !object.text_of("zone", binding.zone) ||
      !object.text_of("owner", binding.owner) || !object.bool_of("shared", binding.shared) ||
      !object.text_of("device", binding.device) || !object.int_of("epoch", binding.epoch) ||
      !object.int_of("revision", binding.revision) ||
      !object.text_of("syncedLocalVersion", binding.synced_local_version) || !object.text_of("mode", mode)) {
    return fail(kInvalidBinding);
  }
  const auto parsed_mode = parse_mode(mode);
  if (!parsed_mode) return fail(kInvalidBinding);
  binding.mode = *parsed_mode;
  return binding;
}

// Reads the shape alone; format, ids, the expected revision and the sealed text are left to
// validate_snapshot. recovery_exists relies on this looser reading, since it needs only the two
// ids.
std::expected<Envelope, std::string> parse_envelope(std::string_view bytes) {
  auto value = read_strict_object(bytes, kEnvelopeKeys);
  if (!value) return fail(kInvalidSnapshot);
  const StrictObject& object = *value;
  Envelope envelope;
  // The chain stops at its first failure, so the range test on version sees a value that int_of
  // has really set. Versions 0 to 255 get through here, and validate_snapshot then insists on 1.
  if (!object.text_of("format", envelope.format) || !object.int_of("version", envelope.version) ||
      envelope.version < 0 || envelope.version > 255 || !object.text_of("vaultID", envelope.vault_id) ||
      !object.text_of("keyID", envelope.key_id) || !object.int_of("revision", envelope.revision) ||
      !object.text_of("sealed", envelope.sealed)) {
    return fail(kInvalidSnapshot);
  }
  return envelope;
}

// Decides whether a snapshot may follow this binding: same vault, same key and a revision exactly
// one higher. For a binding at revision 4 the envelope must say 5; both 4 and 6 are refused.
// Nothing is decrypted, so this says nothing about whether the sealed content can be opened.
std::expected<void, std::string> validate_snapshot(std::string_view snapshot, const Binding& binding) {
  // Tested before parsing, so an oversized text costs no parse.
  if (snapshot.size() > kMaxSnapshotBytes) return fail(kSnapshotTooLarge);
  auto envelope = parse_envelope(snapshot);
  if (!envelope) return std::unexpected(envelope.error());
  if (envelope->format != kSnapshotFormat || envelope->version != 1) return fail(kInvalidSnapshot);
  if (!equal_ignoring_ascii_case(envelope->vault_id, binding.vault_id) ||
      !equal_ignoring_ascii_case(envelope->key_id, binding.key_id)) {
    return fail(kInvalidSnapshot);
  }
  if (envelope->revision > kMaxSafeInteger) return fail(kInvalidSnapshot);
  // This function does not validate the binding, so the largest value has to be ruled out before
  // the addition below; signed overflow is undefined behaviour.
  if (binding.revision == INT64_MAX) return fail(kRevisionOverflow);
  if (envelope->revision != binding.revision + 1) return fail(kInvalidSnapshot);
  const std::string& sealed = envelope->sealed;
  // Padded base64 comes in groups of four characters: lengths 40 and 44 pass, 42 is refused.
  if (sealed.size() < 40 || sealed.size() % 4 != 0) return fail(kInvalidSnapshot);
  for (char c : sealed) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                         c == '/' || c == '=';
    if (!allowed) return fail(kInvalidSnapshot);
  }
  return {};
}

// ordered_json keeps the order of these assignments in the stored text. Reading does not depend on
// that order, only on the set of keys, which must equal kKeys.
std::expected<std::string, std::string> binding_json(const Binding& binding) {
  nlohmann::ordered_json value;
  value["vaultId"] = binding.vault_id;
  value["keyId"] = binding.key_id;
  value["account"] = binding.account;
  value["zone"] = binding.zone;
  value["owner"] = binding.owner;
  value["shared"] = binding.shared;
  value["device"] = binding.device;
  value["epoch"] = binding.epoch;
  value["revision"] = binding.revision;
  value["syncedLocalVersion"] = binding.synced_local_version;
  value["mode"] = std::string(mode_text(binding.mode));
  // The assignments above accept any bytes; it is dump() that checks the encoding and throws, and
  // the exception must not escape a function that reports errors as codes.
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return fail(kInvalidBinding);  // a text that is not UTF-8
  }
}

namespace {

// The recovery table as it is created now. Its rows belong to the vault row
// rather than to the binding, so that they outlive a binding that ends and
// go with the document.
constexpr std::string_view kRecoveryTable = R"sql(
    CREATE TABLE IF NOT EXISTS {name} (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      workspace_id TEXT NOT NULL
        REFERENCES native_private_vault(workspace_id) ON DELETE CASCADE,
      snapshot BLOB NOT NULL,
      epoch INTEGER NOT NULL,
      revision INTEGER NOT NULL,
      local_version TEXT NOT NULL DEFAULT '',
      created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
    );
)sql";

// Puts the name in place of the six characters of {name}. A table name cannot be a bound
// parameter, so it goes into the SQL as it is; pass only fixed names, as the callers here do.
std::string recovery_table_sql(std::string_view name) {
  std::string sql(kRecoveryTable);
  sql.replace(sql.find("{name}"), 6, name);
  return sql;
}

// Whether the recovery table's rows still reference the binding table (files
// made before they referenced the vault row).
std::expected<bool, std::string> recovery_references_binding(sqlite::Database& db) {
  auto stmt = db.prepare("SELECT 1 FROM pragma_foreign_key_list('native_vault_sync_recovery') WHERE \"table\" = ?1");
  if (!stmt) return fail(kStorageUnavailable);
  stmt->bind_text(1, "native_vault_sync");
  auto row = stmt->step();
  if (!row) return fail(kStorageUnavailable);
  return *row;
}

// Rebuilds the recovery table with its rows referencing the vault row, every
// row kept as it is (ids included), in one transaction. Foreign keys are off
// meanwhile, as SQLite's procedure for changing a table's constraints asks.
std::expected<void, std::string> move_recovery_to_vault_rows(sqlite::Database& db) {
  if (!db.exec("PRAGMA foreign_keys = OFF")) return fail(kStorageUnavailable);
  auto rebuilt = [&]() -> std::expected<void, std::string> {
    auto tx = sqlite::Transaction::begin(db, sqlite::Transaction::Kind::Immediate);
    if (!tx) return fail(kStorageUnavailable);
    // Another start may have done it meanwhile.
    auto needed = recovery_references_binding(db);
    if (!needed) return std::unexpected(needed.error());
    if (!*needed) return {};
    // A leftover table of this name would survive CREATE TABLE IF NOT EXISTS with its old shape
    // and rows, hence the drop first. The old table goes only after its rows are copied, and the
    // rename comes last because it needs the name free.
    if (!db.exec("DROP TABLE IF EXISTS native_vault_sync_recovery_new") ||
        !db.exec(recovery_table_sql("native_vault_sync_recovery_new")) ||
        !db.exec("INSERT INTO native_vault_sync_recovery_new "
                 "(id, workspace_id, snapshot, epoch, revision, local_version, created_at) "
                 "SELECT id, workspace_id, snapshot, epoch, revision, local_version, created_at "
                 "FROM native_vault_sync_recovery") ||
        !db.exec("DROP TABLE native_vault_sync_recovery") ||
        !db.exec("ALTER TABLE native_vault_sync_recovery_new RENAME TO native_vault_sync_recovery")) {
      return fail(kStorageUnavailable);
    }
    if (!tx->commit()) return fail(kStorageUnavailable);
    return {};
  }();
  // Runs whether the rebuild worked or not. If both fail, the caller gets the rebuild's error.
  const bool restored = static_cast<bool>(db.exec("PRAGMA foreign_keys = ON"));
  if (!rebuilt) return rebuilt;
  if (!restored) return fail(kStorageUnavailable);
  return {};
}

}  // namespace

// Creates what is missing and upgrades an older recovery table, so it can run at each start. The
// order matters: the local_version column is added before the rebuild, because the rebuild copies
// that column by name.
std::expected<void, std::string> initialize(sqlite::Database& db) {
  // The four pending_ columns form one slot and are filled and cleared together; a NULL
  // pending_snapshot means that nothing is waiting.
  auto created = db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS native_vault_sync (
      workspace_id TEXT PRIMARY KEY NOT NULL
        REFERENCES native_private_vault(workspace_id) ON DELETE CASCADE,
      user_id TEXT NOT NULL,
      binding TEXT NOT NULL,
      pending_snapshot BLOB,
      pending_local_version TEXT,
      pending_epoch INTEGER,
      pending_revision INTEGER
    );
  )sql");
  // IF NOT EXISTS leaves an older recovery table exactly as it was, which is why its columns and
  // its reference are examined next.
  if (!created || !db.exec(recovery_table_sql("native_vault_sync_recovery"))) return fail(kStorageUnavailable);
  auto columns = db.table_columns("native_vault_sync_recovery", /*skip_bad_rows=*/false);
  if (!columns) return fail(kStorageUnavailable);
  bool has_local_version = false;
  for (const auto& column : *columns) has_local_version = has_local_version || column == "local_version";
  // SQLite adds a NOT NULL column to an existing table only with a non-null default; rows already
  // there get the empty text.
  if (!has_local_version &&
      !db.exec("ALTER TABLE native_vault_sync_recovery ADD COLUMN local_version TEXT NOT NULL DEFAULT ''")) {
    return fail(kStorageUnavailable);
  }
  auto old_reference = recovery_references_binding(db);
  if (!old_reference) return std::unexpected(old_reference.error());
  if (*old_reference) return move_recovery_to_vault_rows(db);
  return {};
}

// Success with nullopt means the workspace has no binding. A row of another user answers
// kReadOnly, and a stored text that breaks the binding rules answers kInvalidBinding, so callers
// can tell unbound from unusable.
std::expected<std::optional<Binding>, std::string> binding(sqlite::Database& db, std::string_view workspace_id,
                                                           std::string_view user_id) {
  // Looks up by workspace alone. With user_id in the WHERE clause, another user's binding would
  // look like no binding at all.
  auto stmt = db.prepare("SELECT user_id, binding FROM native_vault_sync WHERE workspace_id = ?1");
  if (!stmt) return fail(kStorageUnavailable);
  stmt->bind_text(1, workspace_id);
  auto row = stmt->step();
  if (!row) return fail(kStorageUnavailable);
  if (!*row) return std::optional<Binding>();
  // SQLite types values rather than columns, so a column declared TEXT can still hold a blob.
  if (stmt->column_type(0) != SQLITE_TEXT || stmt->column_type(1) != SQLITE_TEXT) {
    return fail(kStorageUnavailable);
  }
  if (stmt->column_text(0) != user_id) return fail(kReadOnly);
  auto parsed = parse_binding(stmt->column_text(1));
  if (!parsed) return std::unexpected(parsed.error());
  if (auto valid = parsed->validate(); !valid) return std::unexpected(valid.error());
  return std::optional<Binding>(std::move(*parsed));
}

// A workspace without a binding passes, so purely local vaults stay editable. No transaction is
// opened here; the answer holds for a later write only if the caller's own transaction covers
// both.
std::expected<void, std::string> ensure_editable(sqlite::Database& db, std::string_view workspace_id,
                                                 std::string_view user_id) {
  auto stored = binding(db, workspace_id, user_id);
  if (!stored) return std::unexpected(stored.error());
  if (*stored && !(*stored)->allows_local_writes()) return fail(kReadOnly);
  return {};
}

namespace {

using sqlite::Transaction;

// An immediate transaction takes the write lock at once, so no other connection can change the
// binding between the check and the update that depends on it.
std::expected<Transaction, std::string> begin_immediate(sqlite::Database& db) {
  auto tx = Transaction::begin(db, Transaction::Kind::Immediate);
  if (!tx) return fail(kStorageUnavailable);
  return std::move(*tx);
}

std::expected<void, std::string> commit(Transaction& tx) {
  if (!tx.commit()) return fail(kStorageUnavailable);
  return {};
}

// The stored binding of a workspace that an editing operation may change:
// not editable answers kReadOnly, missing or different `missing_or_moved`.
std::expected<void, std::string> require_editable_binding(sqlite::Database& db, std::string_view workspace_id,
                                                          std::string_view user_id, const Binding& expected,
                                                          std::string_view missing_or_moved) {
  auto stored = binding(db, workspace_id, user_id);
  if (!stored) return std::unexpected(stored.error());
  // Tested before the comparison, so a caller whose binding was frozen meanwhile learns kReadOnly
  // rather than the more general mismatch code.
  if (*stored && !(*stored)->allows_local_writes()) return fail(kReadOnly);
  if (!*stored || **stored != expected) return fail(missing_or_moved);
  return {};
}

// The stored binding must equal the caller's and the caller's must be frozen.
std::expected<void, std::string> require_suspended_binding(sqlite::Database& db, std::string_view workspace_id,
                                                           std::string_view user_id, const Binding& expected) {
  // Needs no database read. Together with the equality test below it also establishes that the
  // stored binding is suspended.
  if (expected.mode != Mode::Suspended) return fail(kBindingConflict);
  auto stored = binding(db, workspace_id, user_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored || **stored != expected) return fail(kBindingConflict);
  return {};
}

// The workspace's local version: the updated_at text of this user's vault
// row. A missing row is a storage failure.
std::expected<std::string, std::string> local_version(sqlite::Database& db, std::string_view workspace_id,
                                                      std::string_view user_id) {
  auto stmt = db.prepare("SELECT updated_at FROM native_private_vault WHERE workspace_id = ?1 AND user_id = ?2");
  if (!stmt) return fail(kStorageUnavailable);
  stmt->bind_text(1, workspace_id).bind_text(2, user_id);
  auto row = stmt->step();
  if (!row || !*row || stmt->column_type(0) != SQLITE_TEXT) return fail(kStorageUnavailable);
  return std::string(stmt->column_text(0));
}

// A value bound as a blob (a text is bound as text, an integer as one).
struct Blob {
  // A view, so the bytes must outlive the statement that uses them. The wrapper selects the blob
  // overload; a snapshot passed as a plain string_view would be bound as text, and pending()
  // accepts only a blob.
  std::string_view bytes;
};
void bind_at(sqlite::Statement& stmt, int at, std::string_view text) { stmt.bind_text(at, text); }
void bind_at(sqlite::Statement& stmt, int at, Blob blob) { stmt.bind_blob(at, blob.bytes); }
void bind_at(sqlite::Statement& stmt, int at, std::int64_t number) { stmt.bind_int64(at, number); }

// Runs a changing statement with `values` bound to ?1, ?2, ... in order; a
// failure is a storage failure. Answers the number of changed rows.
template <class... Values>
std::expected<std::int64_t, std::string> change(sqlite::Database& db, std::string_view sql, const Values&... values) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(kStorageUnavailable);
  // The comma fold runs from left to right, so the first value goes to ?1, the second to ?2 and so
  // on.
  int at = 0;
  (bind_at(*stmt, ++at, values), ...);
  if (!stmt->run()) return fail(kStorageUnavailable);
  // Matching no row is not an error at this level; callers for whom it matters compare the count
  // with 1.
  return db.changes();
}

// Replaces the binding text only. The pending columns keep their values, so an operation that ends
// a pending upload must clear them itself.
std::expected<void, std::string> store_binding(sqlite::Database& db, std::string_view workspace_id,
                                               std::string_view user_id, const Binding& next) {
  auto text = binding_json(next);
  if (!text) return std::unexpected(text.error());
  auto changed = change(db, "UPDATE native_vault_sync SET binding = ?3 WHERE workspace_id = ?1 AND user_id = ?2",
                        workspace_id, user_id, *text);
  if (!changed) return std::unexpected(changed.error());
  // The row was read in the same transaction, so it is there.
  if (*changed != 1) return fail(kStorageUnavailable);
  return {};
}

// Whether a recovery copy of `version` taken at the binding's epoch and
// revision is kept already. The copy must be a snapshot of the binding's own
// vault and key: copies outlive an ended binding, and one of another vault
// (or sealed with another key) at the same fence is not this one's.
std::expected<bool, std::string> recovery_exists(sqlite::Database& db, std::string_view workspace_id,
                                                 const Binding& binding, std::string_view version) {
  auto stmt = db.prepare(
      "SELECT snapshot FROM native_vault_sync_recovery "
      "WHERE workspace_id = ?1 AND epoch = ?2 AND revision = ?3 AND local_version = ?4");
  if (!stmt) return fail(kStorageUnavailable);
  stmt->bind_text(1, workspace_id).bind_int64(2, binding.epoch).bind_int64(3, binding.revision).bind_text(4, version);
  // Several copies can share this epoch, revision and version when they come from different vaults
  // or keys, so the search goes on past those that do not match. A copy that cannot be parsed is
  // passed over as well.
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(kStorageUnavailable);
    if (!*row) return false;
    auto envelope = parse_envelope(stmt->column_blob(0));
    if (envelope && equal_ignoring_ascii_case(envelope->vault_id, binding.vault_id) &&
        equal_ignoring_ascii_case(envelope->key_id, binding.key_id)) {
      return true;
    }
  }
}

// Does not look for duplicates; both callers ask recovery_exists first, inside the same
// transaction.
std::expected<void, std::string> insert_recovery(sqlite::Database& db, std::string_view workspace_id,
                                                 std::string_view snapshot, std::int64_t epoch,
                                                 std::int64_t revision, std::string_view version) {
  auto inserted = change(db,
                         "INSERT INTO native_vault_sync_recovery (workspace_id, snapshot, epoch, revision, local_version) "
                         "VALUES (?1, ?2, ?3, ?4, ?5)",
                         workspace_id, Blob{snapshot}, epoch, revision, version);
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

}  // namespace

// Gives back the waiting snapshot, or nullopt if there is none. The mode is not tested, only that
// the stored binding equals the given one.
std::expected<std::optional<Pending>, std::string> pending(sqlite::Database& db, std::string_view workspace_id,
                                                           std::string_view user_id, const Binding& given) {
  auto stored = binding(db, workspace_id, user_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored || **stored != given) return fail(kBindingConflict);

  auto stmt = db.prepare(
      "SELECT pending_snapshot, pending_local_version, pending_epoch, pending_revision FROM native_vault_sync "
      "WHERE workspace_id = ?1 AND user_id = ?2 AND pending_snapshot IS NOT NULL");
  if (!stmt) return fail(kStorageUnavailable);
  stmt->bind_text(1, workspace_id).bind_text(2, user_id);
  auto row = stmt->step();
  if (!row) return fail(kStorageUnavailable);
  if (!*row) return std::optional<Pending>();
  // The query guarantees only that the snapshot is set; this also refuses a half-filled slot whose
  // other columns are NULL.
  if (stmt->column_type(0) != SQLITE_BLOB || stmt->column_type(1) != SQLITE_TEXT ||
      stmt->column_type(2) != SQLITE_INTEGER || stmt->column_type(3) != SQLITE_INTEGER) {
    return fail(kStorageUnavailable);
  }
  Pending result;
  // Copied into the result, which outlives the statement the column data came from.
  result.snapshot = std::string(stmt->column_blob(0));
  result.local_version = std::string(stmt->column_text(1));
  result.epoch = stmt->column_int64(2);
  result.revision = stmt->column_int64(3);
  // The slot records the epoch and revision of the binding it was reserved under. One reserved at
  // revision 4 must not be sent under a binding that has reached 5.
  if (result.epoch != given.epoch || result.revision != given.revision) return fail(kEditorRevoked);
  if (auto valid = validate_snapshot(result.snapshot, given); !valid) return std::unexpected(valid.error());
  return std::optional<Pending>(std::move(result));
}

// Fills the pending slot before an upload. Input is checked ahead of the transaction, so a bad
// snapshot does not take the write lock.
std::expected<void, std::string> reserve_pending(sqlite::Database& db, std::string_view workspace_id,
                                                 std::string_view user_id, const Binding& given,
                                                 std::string_view version, std::string_view snapshot) {
  if (auto valid = given.validate(); !valid) return valid;
  if (auto valid = validate_snapshot(snapshot, given); !valid) return valid;
  auto tx = begin_immediate(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto current = require_editable_binding(db, workspace_id, user_id, given, kEditorRevoked); !current) {
    return current;
  }
  // The conditions sit in the UPDATE itself: the slot must be empty and the vault row must still
  // carry `version`. If the vault was edited after the snapshot was taken, or another upload is
  // waiting, no row changes and the answer is kPendingConflict. Reserving the same snapshot twice
  // also conflicts.
  auto changed = change(db,
                        "UPDATE native_vault_sync SET pending_snapshot = ?3, pending_local_version = ?4, "
                        "pending_epoch = ?5, pending_revision = ?6 "
                        "WHERE workspace_id = ?1 AND user_id = ?2 AND pending_snapshot IS NULL "
                        "AND EXISTS (SELECT 1 FROM native_private_vault "
                        "WHERE workspace_id = ?1 AND user_id = ?2 AND updated_at = ?4)",
                        workspace_id, user_id, Blob{snapshot}, version, given.epoch, given.revision);
  if (!changed) return std::unexpected(changed.error());
  if (*changed != 1) return fail(kPendingConflict);
  return commit(*tx);
}

// Records that the cloud took the pending snapshot. True means that the vault has been edited
// since `version`, so the cloud copy is already behind; false means that the two agree. For a
// binding at revision 7, the slot holds pending_revision 7, the envelope inside says 8, and
// new_revision must be 8.
std::expected<bool, std::string> acknowledge(sqlite::Database& db, std::string_view workspace_id,
                                             std::string_view user_id, const Binding& given,
                                             std::string_view version, std::int64_t new_revision) {
  if (given.revision == INT64_MAX) return fail(kRevisionOverflow);
  if (new_revision != given.revision + 1) return fail(kRevisionConflict);
  auto tx = begin_immediate(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto current = require_editable_binding(db, workspace_id, user_id, given, kEditorRevoked); !current) {
    return std::unexpected(current.error());
  }
  Binding acknowledged = given;
  acknowledged.revision = new_revision;
  acknowledged.synced_local_version = std::string(version);
  // Catches the step past the upper limit: a binding at kMaxSafeInteger passes the overflow test
  // above but cannot be advanced.
  if (auto valid = acknowledged.validate(); !valid) return std::unexpected(valid.error());
  auto text = binding_json(acknowledged);
  if (!text) return std::unexpected(text.error());
  // One statement advances the binding and empties the slot, so neither can be stored without the
  // other. The slot must still hold the very upload being acknowledged, matched by version, epoch
  // and revision.
  auto changed = change(db,
                        "UPDATE native_vault_sync SET binding = ?3, pending_snapshot = NULL, "
                        "pending_local_version = NULL, pending_epoch = NULL, pending_revision = NULL "
                        "WHERE workspace_id = ?1 AND user_id = ?2 AND pending_snapshot IS NOT NULL "
                        "AND pending_local_version = ?4 AND pending_epoch = ?5 AND pending_revision = ?6",
                        workspace_id, user_id, *text, version, given.epoch, given.revision);
  if (!changed) return std::unexpected(changed.error());
  if (*changed != 1) return fail(kPendingConflict);
  // Read before the commit, while the write lock still keeps other connections from editing the
  // vault.
  auto current = local_version(db, workspace_id, user_id);
  if (!current) return std::unexpected(current.error());
  if (auto done = commit(*tx); !done) return std::unexpected(done.error());
  return *current != version;
}

// Takes no expected binding and works from any mode, so it can freeze whatever is stored. On a
// binding that is already suspended with an empty slot it changes nothing of substance and
// succeeds.
std::expected<void, std::string> suspend(sqlite::Database& db, std::string_view workspace_id,
                                         std::string_view user_id) {
  auto tx = begin_immediate(db);
  if (!tx) return std::unexpected(tx.error());
  auto stored = binding(db, workspace_id, user_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return fail(kBindingMissing);
  Binding frozen = **stored;
  frozen.mode = Mode::Suspended;
  if (auto written = store_binding(db, workspace_id, user_id, frozen); !written) return written;
  // The copy keeps the epoch, revision and version of the upload, not those of the vault as it is
  // now. With no snapshot waiting, the SELECT is empty and nothing is inserted.
  auto moved = change(db,
                      "INSERT INTO native_vault_sync_recovery (workspace_id, snapshot, epoch, revision, local_version) "
                      "SELECT workspace_id, pending_snapshot, pending_epoch, pending_revision, pending_local_version "
                      "FROM native_vault_sync "
                      "WHERE workspace_id = ?1 AND user_id = ?2 AND pending_snapshot IS NOT NULL",
                      workspace_id, user_id);
  if (!moved) return std::unexpected(moved.error());
  // Must follow the copy above, which reads these columns. Sharing its transaction means the
  // snapshot cannot be lost between the two steps.
  auto cleared = change(db,
                        "UPDATE native_vault_sync SET pending_snapshot = NULL, pending_local_version = NULL, "
                        "pending_epoch = NULL, pending_revision = NULL WHERE workspace_id = ?1 AND user_id = ?2",
                        workspace_id, user_id);
  if (!cleared) return std::unexpected(cleared.error());
  return commit(*tx);
}

// Keeps a snapshot of the vault as it stands while the binding is frozen, which later lets
// apply_remote replace the vault without asking for one.
std::expected<void, std::string> preserve_recovery(sqlite::Database& db, std::string_view workspace_id,
                                                   std::string_view user_id, const Binding& given,
                                                   std::string_view version, std::string_view snapshot) {
  if (auto valid = validate_snapshot(snapshot, given); !valid) return valid;
  auto tx = begin_immediate(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto frozen = require_suspended_binding(db, workspace_id, user_id, given); !frozen) return frozen;
  auto current = local_version(db, workspace_id, user_id);
  if (!current) return std::unexpected(current.error());
  // The copy is filed under `version`, so that must be the vault's present version; otherwise
  // apply_remote could take it for a copy of newer edits.
  if (*current != version) return fail(kWriteConflict);
  auto exists = recovery_exists(db, workspace_id, given, version);
  if (!exists) return std::unexpected(exists.error());
  // A repeated call finds the first copy, adds no second one and still succeeds.
  if (!*exists) {
    if (auto inserted = insert_recovery(db, workspace_id, snapshot, given.epoch, given.revision, version); !inserted) {
      return inserted;
    }
  }
  return commit(*tx);
}

namespace {

// Whether `next` may follow `expected`: same account, owner, zone, sharing and
// vault; epoch and revision never go back; the editor device changes only
// with a new epoch; an editable binding belongs to this device.
bool continues(const Binding& expected, const Binding& next, std::string_view local_device_id) {
  if (next.mode == Mode::Suspended) return false;
  // Zones are compared exactly although vault ids below ignore case; a valid zone is built from
  // the lowercased id, so the spelling of the id does not show in it.
  if (next.account != expected.account || next.owner != expected.owner || next.zone != expected.zone ||
      next.shared != expected.shared) {
    return false;
  }
  if (!equal_ignoring_ascii_case(next.vault_id, expected.vault_id)) return false;
  // Each must hold by itself. From epoch 3, revision 9, a step to epoch 4, revision 9 passes,
  // while epoch 4, revision 8 fails despite the newer epoch.
  if (next.epoch < expected.epoch || next.revision < expected.revision) return false;
  if (next.epoch == expected.epoch && next.device != expected.device) return false;
  // A View binding may name another device as its editor; only Edit has to name this one.
  if (next.mode == Mode::Edit && (next.shared || next.device != local_device_id)) return false;
  return true;
}

}  // namespace

// Replaces the frozen vault with downloaded content and stores the binding that goes with it.
// `expected` is not validated here because it must equal the stored binding, which binding()
// validates on reading.
std::expected<void, std::string> apply_remote(sqlite::Database& db, std::string_view workspace_id,
                                              std::string_view user_id, const Binding& expected,
                                              const Binding& next, std::string_view local_device_id,
                                              std::string_view nonce, std::string_view ciphertext,
                                              std::optional<std::string_view> recovery_snapshot) {
  if (auto valid = next.validate(); !valid) return valid;
  if (!continues(expected, next, local_device_id)) return fail(kInvalidBinding);
  // The nonce is either empty or exactly 12 bytes, while an empty ciphertext is refused.
  if (ciphertext.empty() || ciphertext.size() > kMaxLocalCiphertextBytes || (!nonce.empty() && nonce.size() != 12)) {
    return fail(kInvalidLocalSnapshot);
  }
  auto tx = begin_immediate(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto frozen = require_suspended_binding(db, workspace_id, user_id, expected); !frozen) return frozen;
  auto current = local_version(db, workspace_id, user_id);
  if (!current) return std::unexpected(current.error());
  // The version text is how the other operations notice a changed vault. If the new content reused
  // the present text, a snapshot of the old content would still seem current.
  if (*current == next.synced_local_version) return fail(kWriteConflict);
  if (*current != expected.synced_local_version) {
    // Local edits the cloud never received: they must be kept as a recovery
    // copy before the download replaces them.
    auto exists = recovery_exists(db, workspace_id, expected, *current);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) {
      // Nothing has been written yet, so the caller can make a snapshot of the vault and call
      // again. A snapshot passed when none is needed is ignored without being checked.
      if (!recovery_snapshot) return fail(kRecoveryRequired);
      if (auto valid = validate_snapshot(*recovery_snapshot, expected); !valid) return valid;
      if (auto inserted =
              insert_recovery(db, workspace_id, *recovery_snapshot, expected.epoch, expected.revision, *current);
          !inserted) {
        return inserted;
      }
    }
  }
  // updated_at takes next.synced_local_version, so the vault and its binding agree afterwards and
  // the content does not count as a local edit at the next download.
  auto replaced = change(db,
                         "UPDATE native_private_vault SET nonce = ?3, ciphertext = ?4, updated_at = ?5 "
                         "WHERE workspace_id = ?1 AND user_id = ?2",
                         workspace_id, user_id, Blob{nonce}, Blob{ciphertext}, next.synced_local_version);
  if (!replaced) return std::unexpected(replaced.error());
  if (*replaced != 1) return fail(kWriteConflict);
  if (auto written = store_binding(db, workspace_id, user_id, next); !written) return written;
  return commit(*tx);
}

// Returns a frozen binding to Edit with epoch and revision unchanged. Only an unshared binding
// that names this device qualifies; taking over from another device goes through apply_remote with
// a higher epoch.
std::expected<void, std::string> resume(sqlite::Database& db, std::string_view workspace_id,
                                        std::string_view user_id, const Binding& frozen,
                                        std::string_view local_device_id) {
  if (auto valid = frozen.validate(); !valid) return valid;
  if (frozen.shared || frozen.device != local_device_id) return fail(kBindingConflict);
  auto tx = begin_immediate(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto still = require_suspended_binding(db, workspace_id, user_id, frozen); !still) return still;
  Binding editing = frozen;
  editing.mode = Mode::Edit;
  if (auto written = store_binding(db, workspace_id, user_id, editing); !written) return written;
  return commit(*tx);
}

// Ends the link to the cloud for an unshared, frozen binding. The vault row stays, and so do the
// recovery copies, because they reference the vault row and not the row deleted here.
std::expected<void, std::string> unbind(sqlite::Database& db, std::string_view workspace_id,
                                        std::string_view user_id, const Binding& frozen) {
  if (frozen.shared) return fail(kBindingConflict);
  auto tx = begin_immediate(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto still = require_suspended_binding(db, workspace_id, user_id, frozen); !still) return still;
  auto removed = change(db, "DELETE FROM native_vault_sync WHERE workspace_id = ?1 AND user_id = ?2",
                        workspace_id, user_id);
  if (!removed) return std::unexpected(removed.error());
  // The row was read in the same transaction, so it is there.
  if (*removed != 1) return fail(kStorageUnavailable);
  return commit(*tx);
}

}  // namespace tallowmere::vault_sync
