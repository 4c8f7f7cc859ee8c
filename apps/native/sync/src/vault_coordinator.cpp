/*
 * Keeps an encrypted local vault row and its sealed iCloud copy in step, one pass at a time for
 * the whole process. synchronize takes the process-wide lock, starts a Coordinator for the current
 * session and hands over to pass, which compares the stored binding (epoch, revision, device,
 * mode) with the cloud's head record and then publishes, downloads, resumes a frozen binding or
 * reports that nothing is to be done. An upload is reserved in the database before it is sent, and
 * a download freezes the binding and keeps a sealed copy of unsent edits before it reads. Bridge
 * requests are bracketed by session checks, and database writes run inside Coordinator::guarded.
 */
#include "sync/vault_coordinator.hpp"

#include <utility>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "common/time.hpp"
#include "sync/generation.hpp"
#include "sync/icloud_bridge.hpp"
#include "sync/lock.hpp"
#include "sync/vault_sync_document.hpp"
#include "vault/documents.hpp"

namespace tallowmere::vault_coordinator {

namespace {

constexpr std::string_view kInvalidResponse = "ICLOUD_INVALID_RESPONSE";
constexpr std::string_view kTooLarge = "ENCRYPTED_VAULT_TOO_LARGE";
constexpr std::string_view kInvalidLocalSnapshot = "INVALID_LOCAL_SNAPSHOT";
constexpr std::string_view kInvalidDocument = "INVALID_SYNC_DOCUMENT";
constexpr std::string_view kVaultUnavailable = "PRIVATE_VAULT_UNAVAILABLE";
constexpr std::string_view kRevisionOverflow = "REVISION_OVERFLOW";
constexpr std::string_view kBindingMissing = "SYNC_BINDING_MISSING";
constexpr std::string_view kPendingConflict = "SYNC_PENDING_CONFLICT";
constexpr std::string_view kAccountChanged = "ICLOUD_ACCOUNT_CHANGED";
constexpr std::string_view kBusy = "ICLOUD_BUSY";
constexpr std::string_view kReadOnly = "READ_ONLY";
constexpr std::string_view kNotFound = "ICLOUD_NOT_FOUND";
// Equals 2^53 - 1, up to which every integer has an exact double. number() refuses larger values,
// and seal() refuses to go past it.
constexpr std::int64_t kMaxInteger = 9007199254740991;

std::unexpected<std::string> fail(std::string_view code) { return std::unexpected(std::string(code)); }

// A plain-text buffer that is wiped when it goes.
struct Wiped {
  std::string bytes;
  ~Wiped() { wipe(bytes); }
};

// Compact JSON (members in ascending key order), or nothing when a string
// is not valid UTF-8.
std::optional<std::string> compact(const Json& value) { return common::dump_json(value); }

// Deep equality that is stricter than the JSON library's own ==, which holds 1 and 1.0 to be
// equal: here an integer never equals a floating-point number, at any depth. An integer's signed
// or unsigned storage makes no difference.
bool equal_values(const Json& a, const Json& b) {
  const bool a_integer = a.is_number_integer();
  const bool b_integer = b.is_number_integer();
  if (a.is_number() && b.is_number()) {
    if (a_integer != b_integer) return false;
    if (!a_integer) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const Json& u = a.is_number_unsigned() ? a : b;
      const Json& s = a.is_number_unsigned() ? b : a;
      // The sign is tested before the cast, since -1 cast to 64 unsigned bits would equal
      // 18446744073709551615.
      return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!equal_values(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // With equal sizes and unique keys, finding each member of a in b is enough: b can then hold
    // no extra member. Looking up by key also makes the order of members irrelevant.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !equal_values(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

std::string sync_result_json(const SyncResult& result) {
  // Built by hand so that the members keep this order, while the strings still pass through the
  // JSON writer for quoting and escaping. A pass with nothing to do gives
  // {"state":"UP_TO_DATE","dirty":false,"localRevision":null}; after a download localRevision is a
  // timestamp string, not a counter.
  std::string out = R"({"state":)" + Json(result.state).dump() + R"(,"dirty":)" + (result.dirty ? "true" : "false") +
                    R"(,"localRevision":)";
  out += result.local_revision ? Json(*result.local_revision).dump() : std::string("null");
  out += '}';
  return out;
}

// Tells which failures of a status, head or publish request make a normal pass freeze the binding.
// With other codes those steps return the error and leave the binding's mode as it was, so a later
// pass can simply try again.
bool must_suspend(std::string_view code) {
  return code == "EDITOR_REVOKED" || code == "ICLOUD_NOT_FOUND" || code == "REVISION_CONFLICT" ||
         code == "ICLOUD_NOT_CONFIGURED" || code == "ICLOUD_ACCOUNT_CHANGED" || code == "ICLOUD_PERMISSION_DENIED" ||
         code == "ICLOUD_ACCOUNT_UNAVAILABLE";
}

// Base of the requests that address the cloud record: head, read, claim and publish. The caller
// adds what its operation needs, call() adds the version, and validate_remote() later compares the
// same four binding values with the answer.
Json remote_request(const Binding& binding, std::string_view operation) {
  return Json{{"operation", operation},
              {"zone", binding.zone},
              {"owner", binding.owner},
              {"shared", binding.shared},
              {"expectedAccount", binding.account}};
}

std::expected<std::string, std::string> text(const Json& value, std::string_view key) {
  if (!value.is_object()) return fail(kInvalidResponse);
  auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return fail(kInvalidResponse);
  return found->get<std::string>();
}

// Reads an epoch or revision, which must be an integer from 1 to kMaxInteger. Zero, negatives,
// fractions and numbers written as strings all fail as an invalid response.
std::expected<std::int64_t, std::string> number(const Json& value, std::string_view key) {
  if (!value.is_object()) return fail(kInvalidResponse);
  auto found = value.find(key);
  if (found == value.end() || !found->is_number_integer()) return fail(kInvalidResponse);
  if (found->is_number_unsigned()) {
    const auto raw = found->get<std::uint64_t>();
    // The range is tested while the value is still unsigned; a value of 2^63 or more would turn
    // negative in the cast below.
    if (raw < 1 || raw > static_cast<std::uint64_t>(kMaxInteger)) return fail(kInvalidResponse);
    return static_cast<std::int64_t>(raw);
  }
  const auto raw = found->get<std::int64_t>();
  if (raw < 1 || raw > kMaxInteger) return fail(kInvalidResponse);
  return raw;
}

// Turns a base64 member into bytes, with at most limit bytes accepted. A missing or malformed
// member is an invalid response, while an oversized one gets its own code.
std::expected<std::string, std::string> decoded(const Json& value, std::string_view key, std::size_t limit) {
  if (!value.is_object()) return fail(kInvalidResponse);
  auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return fail(kInvalidResponse);
  const auto& encoded = found->get_ref<const std::string&>();
  // A cheap upper bound that refuses a huge text before memory is spent on decoding it. For a
  // limit of 10 it allows 40 / 3 + 4 = 17 characters, and 10 bytes need 16 with padding. Since 11
  // bytes also need 16, the exact test after decoding is still required.
  if (encoded.size() > 4 * limit / 3 + 4) return fail(kTooLarge);
  auto bytes = common::base64_decode(encoded);
  if (!bytes) return fail(kInvalidResponse);
  if (bytes->size() > limit) return fail(kTooLarge);
  return std::move(*bytes);
}

// Gets one base64 member out of a bridge frame, by a short road that skips parsing the whole frame
// as JSON when it can. A member that is not found, is too long or does not decode falls through to
// the full parse, which then yields the proper error or value.
std::expected<std::string, std::string> answer_bytes(std::string_view frame, std::string_view key, std::size_t limit) {
  if (auto raw = icloud_bridge::response_member(frame, key); raw && raw->size() <= 4 * limit / 3 + 4) {
    // Standard base64 holds no quote, backslash or control byte: the frame
    // is then the JSON text it looks like, and the value is this text.
    if (auto bytes = common::base64_decode(*raw)) {
      if (bytes->size() > limit) {
        wipe(*bytes);
        return fail(kTooLarge);
      }
      return std::move(*bytes);
    }
  }
  auto result = icloud_bridge::decode_response(frame);
  if (!result) return std::unexpected(std::move(result.error()));
  auto bytes = decoded(*result, key, limit);
  // The parsed tree holds its own copy of the member, which may be a document's plain text, so it
  // is wiped whether or not decoding succeeded.
  common::wipe_strings(*result);
  return bytes;
}

// Compares two sealed snapshots as JSON values, so spacing and member order do not count. Text
// that does not parse is never the same, even as an identical text.
bool same_snapshot(std::string_view a, std::string_view b) {
  auto left = common::parse_json(a);
  auto right = common::parse_json(b);
  if (!left || !right) return false;
  return equal_values(*left, *right);
}

// Tells whether a publish answer carries the snapshot that was uploaded; sent is the base64 text
// of snapshot. False means a different snapshot, an error means that the member could not be
// decoded.
std::expected<bool, std::string> holds_sent_snapshot(const Json& record, std::string_view key, std::string_view sent,
                                                     std::string_view snapshot) {
  // A record that gives back the very text sent holds those bytes: they are
  // neither decoded nor compared again.
  auto found = record.is_object() ? record.find(key) : record.end();
  // The shortcut has to agree with the slow road below. An oversized snapshot is therefore left to
  // decoded(), which reports it, and the snapshot must still parse, because same_snapshot() is
  // false for text that is not JSON.
  if (record.is_object() && found != record.end() && found->is_string() && found->get_ref<const std::string&>() == sent &&
      snapshot.size() <= kMaxSnapshotBytes)
    return common::parse_json(snapshot).has_value();
  auto bytes = decoded(record, key, kMaxSnapshotBytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return same_snapshot(*bytes, snapshot);
}

// Accepts a record only if it belongs to the binding's account, zone, owner and sharing state and
// has not gone backwards. For a binding at epoch 3, revision 7, a record at (3, 7) or (3, 9)
// passes if the device is unchanged, (4, 7) passes with any device, and (3, 6) and (4, 6) are
// refused.
std::expected<void, std::string> validate_remote(const Binding& binding, const Json& remote) {
  const auto text_is = [&](std::string_view key, const std::string& expected) {
    auto value = text(remote, key);
    return value && *value == expected;
  };
  if (!text_is("account", binding.account) || !text_is("zone", binding.zone) || !text_is("owner", binding.owner))
    return fail(kInvalidResponse);
  // find needs an object here, and the text checks above have already failed for anything else.
  auto shared = remote.find("shared");
  if (shared == remote.end() || !shared->is_boolean() || shared->get<bool>() != binding.shared)
    return fail(kInvalidResponse);
  auto epoch = number(remote, "epoch");
  if (!epoch || *epoch < binding.epoch) return fail(kInvalidResponse);
  auto revision = number(remote, "revision");
  if (!revision || *revision < binding.revision) return fail(kInvalidResponse);
  // A change of editing device comes with a higher epoch, as the claim in download() shows, so
  // another device under the same epoch is a contradiction.
  if (*epoch == binding.epoch && !text_is("device", binding.device)) return fail(kInvalidResponse);
  return {};
}

// ---- Coordinator ------------------------------------------------------------

std::expected<Coordinator, std::string> Coordinator::start(vault::NativeVaultState& state, std::uint64_t generation) {
  // Takes the user id and key of the session that is active now and ties them to the caller's
  // generation. Without an active key no Coordinator exists, so its methods can rely on having
  // both.
  auto session = state.active_key();
  if (!session) return std::unexpected(std::move(session.error()));
  return Coordinator(state, generation, std::move(session->user_id), std::move(session->key));
}

// Runs guarded() with an empty action, which leaves just its test of the session.
std::expected<void, std::string> Coordinator::check() {
  return guarded([]() -> std::expected<void, std::string> { return {}; });
}

namespace {

// Wipes the strings of a tree that holds a document's text when it goes (the
// JSON reader's own buffers cannot be reached; see common::wipe_strings).
struct WipedStrings {
  // Borrowed, so the guard has to be declared after the tree: locals are destroyed in reverse
  // order, and the wipe must run while the tree is alive.
  Json& tree;
  ~WipedStrings() { common::wipe_strings(tree); }
};

}  // namespace

// Sends one request and returns the parsed answer. The session is tested before anything is sent
// and again once the answer is there, so an answer that arrives after a session change is dropped.
std::expected<Json, std::string> Coordinator::call(Json request) {
  if (auto checked = check(); !checked) return std::unexpected(std::move(checked.error()));
  request["version"] = 1;
  // Its strings are wiped there (a document to seal, as base64).
  auto bound = icloud_bridge::bind_parsed_request(std::move(request), user_id_);
  if (!bound) return std::unexpected(std::move(bound.error()));
  auto answer = icloud_bridge::apple::request(std::move(*bound), generation_);
  // A request cut short by a lock, an unlock or an account change reports
  // the changed session rather than the cancellation.
  if (auto checked = check(); !checked) return std::unexpected(std::move(checked.error()));
  return answer;
}

// Variant of call() for document-sized payloads: the long member travels beside the JSON tree
// instead of inside it, and a single base64 member of the answer comes back as bytes, at most
// limit of them.
std::expected<std::string, std::string> Coordinator::call_bytes(Json request,
                                                                const icloud_bridge::LongMember& long_member,
                                                                std::string_view answer_key, std::size_t limit) {
  if (auto checked = check(); !checked) return std::unexpected(std::move(checked.error()));
  request["version"] = 1;
  auto bound = icloud_bridge::bind_parsed_request(std::move(request), user_id_, long_member);
  if (!bound) return std::unexpected(std::move(bound.error()));
  auto answer = icloud_bridge::apple::exchange(std::move(*bound), generation_);
  // The frame may hold a document as base64.
  Wiped frame{answer ? std::move(*answer) : std::string()};
  // The session test comes before the bridge's own error, as in call(). Moving the string out
  // above does not change whether answer counts as a success, so the test after this one still
  // reports how the exchange went.
  if (auto checked = check(); !checked) return std::unexpected(std::move(checked.error()));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return answer_bytes(frame.bytes, answer_key, limit);
}

// Suspends the binding and returns the row as it stands afterwards. Both steps share one guarded
// action, and download() later passes this row to apply_remote as the state it started from.
std::expected<Binding, std::string> Coordinator::freeze(sqlite::Database& db, std::string_view workspace_id) {
  return guarded([&]() -> std::expected<Binding, std::string> {
    if (auto suspended = vault_sync::suspend(db, workspace_id, user_id_); !suspended)
      return std::unexpected(std::move(suspended.error()));
    auto stored = vault_sync::binding(db, workspace_id, user_id_);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!*stored) return fail(kBindingMissing);
    return std::move(**stored);
  });
}

// Returns the vault row's updated_at, which serves as the version of the local document: if it
// equals the binding's synced_local_version, there are no unsent edits. A missing row is an error,
// not an empty version.
std::expected<std::string, std::string> Coordinator::local_version(sqlite::Database& db,
                                                                   std::string_view workspace_id) {
  return guarded([&]() -> std::expected<std::string, std::string> {
    auto stmt = db.prepare("SELECT updated_at FROM native_private_vault WHERE workspace_id=?1 AND user_id=?2");
    if (!stmt) return fail(kVaultUnavailable);
    stmt->bind_text(1, workspace_id).bind_text(2, user_id_);
    auto row = stmt->step();
    if (!row || !*row) return fail(kVaultUnavailable);
    return std::string(stmt->column_text(0));
  });
}

// Reads and decrypts the local document together with the updated_at of the same row, so that a
// snapshot sealed from these bytes can be recorded under the version it came from.
std::expected<Coordinator::LocalDocument, std::string> Coordinator::local(sqlite::Database& db,
                                                                          std::string_view workspace_id) {
  if (auto checked = check(); !checked) return std::unexpected(std::move(checked.error()));
  auto stmt =
      db.prepare("SELECT updated_at,nonce,ciphertext FROM native_private_vault WHERE workspace_id=?1 AND user_id=?2");
  if (!stmt) return fail(kVaultUnavailable);
  stmt->bind_text(1, workspace_id).bind_text(2, user_id_);
  auto row = stmt->step();
  if (!row || !*row) return fail(kVaultUnavailable);
  std::string updated_at(stmt->column_text(0));
  Wiped buffer{std::string(stmt->column_blob(2))};
  // Text and blobs of a row are no longer valid after the statement is reset, so all three columns
  // are copied first.
  const std::string nonce(stmt->column_blob(1));
  stmt->reset();
  // Decrypts inside the buffer, which holds ciphertext before this call and plain text after it;
  // Wiped clears it on each way out. The associated data names the user and the workspace, so a
  // row moved to another workspace does not open.
  auto opened = vault::decode_vault_payload_in_place(key_, nonce, buffer.bytes,
                                                      vault::document_associated_data(user_id_, workspace_id));
  if (!opened) return fail(kInvalidLocalSnapshot);
  if (buffer.bytes.size() > kMaxDocumentBytes) return fail(kTooLarge);
  return LocalDocument{std::move(updated_at), SecretBytes(std::string_view(buffer.bytes))};
}

// Prepares a local document for the cloud and has the bridge encrypt it. The local workspace id is
// replaced by the vault id, which download() reverses, and the result is sealed for the revision
// after the binding's: with the binding at 7 the snapshot is for revision 8, the number it has
// once it is published.
std::expected<std::string, std::string> Coordinator::seal(const Binding& binding, std::string_view workspace_id,
                                                          std::string_view document, bool gate) {
  // Must come first, because revision + 1 is used below and number() would refuse a larger value
  // in every later answer.
  if (binding.revision >= kMaxInteger) return fail(kRevisionOverflow);
  auto parsed = common::parse_json(document);
  if (!parsed || !parsed->is_object()) return fail(kInvalidLocalSnapshot);
  Json& doc = *parsed;
  const WipedStrings wipeDocument{doc};
  auto workspace = doc.find("workspace");
  if (workspace == doc.end() || !workspace->is_object()) return fail(kInvalidLocalSnapshot);
  // The document must name the workspace it was loaded for before its id is overwritten; otherwise
  // another workspace's content could go out under this vault id.
  auto id = workspace->find("id");
  if (id == workspace->end() || !id->is_string() ||
      !vault_sync::equal_ignoring_ascii_case(id->get_ref<const std::string&>(), workspace_id))
    return fail(kInvalidLocalSnapshot);
  (*workspace)["id"] = binding.vault_id;
  doc["syncSnapshotAsOf"] = common::rfc3339_offset(common::now());
  // The recovery copy in download() is sealed without this test, so that edits which do not pass
  // validation can still be preserved.
  if (gate) {
    if (auto valid = vault_sync_document::validate(doc, binding.vault_id); !valid)
      return std::unexpected(std::move(valid.error()));
  }
  auto serialised = compact(doc);
  if (!serialised) return fail(kInvalidLocalSnapshot);
  Wiped plain{std::move(*serialised)};
  if (plain.bytes.size() > kMaxDocumentBytes) return fail(kTooLarge);
  // A workspace without a timezone sends an explicit null, so the member is present either way.
  Json timezone = nullptr;
  if (auto zone = workspace->find("timezone"); zone != workspace->end()) timezone = *zone;
  Json request{{"operation", "cryptoSeal"},
               {"id", binding.vault_id},
               {"keyID", binding.key_id},
               {"revision", binding.revision + 1},
               {"timezone", std::move(timezone)}};
  // The flag is true for this raw document and false for the ciphertext in download(), which is
  // already base64 text.
  return call_bytes(std::move(request), {"plaintext", plain.bytes, true}, "ciphertext", kMaxSnapshotBytes);
}

// Replaces the local document with the cloud's and, in a takeover, first claims the vault for this
// device. The binding is frozen from the first step until apply_remote, so a failure in between
// leaves it suspended with the old document in place. read_failed may be null; it is set only if
// the read request itself failed.
std::expected<SyncResult, std::string> Coordinator::download(sqlite::Database& db, std::string_view workspace_id,
                                                             const Binding& binding, bool takeover,
                                                             bool* read_failed) {
  auto frozen = freeze(db, workspace_id);
  if (!frozen) return std::unexpected(std::move(frozen.error()));
  auto version = local_version(db, workspace_id);
  if (!version) return std::unexpected(std::move(version.error()));

  if (*version != frozen->synced_local_version) {
    // Local edits the cloud never received: keep a sealed copy first.
    auto current = local(db, workspace_id);
    if (!current) return std::unexpected(std::move(current.error()));
    auto sealed = seal(*frozen, workspace_id, current->bytes.view(), /*gate=*/false);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    // If the copy cannot be made or stored, the download ends here, so unsent edits are not
    // overwritten without a sealed copy.
    auto kept = guarded([&]() {
      return vault_sync::preserve_recovery(db, workspace_id, user_id_, *frozen, current->updated_at, *sealed);
    });
    if (!kept) return std::unexpected(std::move(kept.error()));
  }

  auto read = call(remote_request(binding, "read"));
  if (!read) {
    if (read_failed) *read_failed = true;
    return std::unexpected(std::move(read.error()));
  }
  if (auto valid = validate_remote(binding, *read); !valid) return std::unexpected(std::move(valid.error()));
  auto revision = number(*read, "revision");
  if (!revision) return std::unexpected(std::move(revision.error()));
  auto ciphertext = read->find("ciphertext");
  if (ciphertext == read->end() || !ciphertext->is_string()) return fail(kInvalidResponse);

  // The revision has to be the record's own, since the snapshot was sealed for that number: one
  // sealed as 8 is published as 8 and opened as 8.
  auto plain = call_bytes(Json{{"operation", "cryptoOpenDocument"},
                               {"id", binding.vault_id},
                               {"keyID", binding.key_id},
                               {"revision", *revision}},
                          {"ciphertext", ciphertext->get_ref<const std::string&>(), false}, "plaintext",
                          kMaxDocumentBytes);
  if (!plain) return std::unexpected(std::move(plain.error()));
  Wiped opened_bytes{std::move(*plain)};
  auto document = common::parse_json(opened_bytes.bytes);
  if (!document) return fail(kInvalidDocument);
  const WipedStrings wipeDocument{*document};
  // Runs before the claim and before any local write: a document that is unreadable or invalid
  // neither moves the editor role nor replaces the local one.
  if (auto valid = vault_sync_document::validate(*document, binding.vault_id); !valid)
    return std::unexpected(std::move(valid.error()));

  auto identity = call(Json{{"operation", "cryptoIdentity"}});
  if (!identity) return std::unexpected(std::move(identity.error()));

  // The record the new binding is built from: the one just read, or the claim's answer after a
  // takeover.
  Json remote = *read;
  if (takeover) {
    auto device = text(*identity, "device");
    if (!device) return std::unexpected(std::move(device.error()));
    auto epoch = number(*read, "epoch");
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    auto tag = text(*read, "changeTag");
    if (!tag) return std::unexpected(std::move(tag.error()));
    // Names the exact record that was read by epoch, revision and change tag, so that the claim
    // concerns the document opened above and not a newer one.
    Json claim = remote_request(binding, "claim");
    claim["device"] = *device;
    claim["epoch"] = *epoch;
    claim["revision"] = *revision;
    claim["expectedChangeTag"] = *tag;
    auto claimed = call(std::move(claim));
    if (!claimed) return std::unexpected(std::move(claimed.error()));
    if (auto valid = validate_remote(binding, *claimed); !valid) return std::unexpected(std::move(valid.error()));
    auto claimed_epoch = number(*claimed, "epoch");
    if (!claimed_epoch) return std::unexpected(std::move(claimed_epoch.error()));
    auto claimed_revision = number(*claimed, "revision");
    if (!claimed_revision) return std::unexpected(std::move(claimed_revision.error()));
    auto claimed_device = text(*claimed, "device");
    if (!claimed_device) return std::unexpected(std::move(claimed_device.error()));
    auto claimed_snapshot = decoded(*claimed, "ciphertext", kMaxSnapshotBytes);
    if (!claimed_snapshot) return std::unexpected(std::move(claimed_snapshot.error()));
    auto read_snapshot = decoded(*read, "ciphertext", kMaxSnapshotBytes);
    if (!read_snapshot) return std::unexpected(std::move(read_snapshot.error()));
    // A claim raises the epoch by one and changes nothing in the content. A claim on epoch 3,
    // revision 7 must answer with epoch 4, revision 7, this device and the same snapshot;
    // otherwise the document opened above would not be the one claimed.
    if (*claimed_epoch != *epoch + 1 || *claimed_revision != *revision || *claimed_device != *device ||
        !same_snapshot(*claimed_snapshot, *read_snapshot))
      return fail(kInvalidResponse);
    remote = std::move(*claimed);
  }

  // One instant is used for the document's updatedAt, for synced_local_version and for the result.
  // Separate clock readings would differ and make a fresh download look like a local edit.
  const std::string instant = common::rfc3339_nanos(common::now());
  (*document)["updatedAt"] = instant;
  (*document)["workspace"]["id"] = std::string(workspace_id);
  auto serialised = compact(*document);
  if (!serialised) return fail(kInvalidDocument);
  Wiped stored{std::move(*serialised)};
  // Local storage uses the session's vault key, not the cloud key, with the same associated data
  // that local() needs to open the row again.
  auto payload = vault::encode_vault_payload(key_, stored.bytes, vault::document_associated_data(user_id_, workspace_id));
  if (!payload) return fail(kInvalidLocalSnapshot);

  Binding next = *frozen;
  auto remote_device = text(remote, "device");
  if (!remote_device) return std::unexpected(std::move(remote_device.error()));
  auto remote_epoch = number(remote, "epoch");
  if (!remote_epoch) return std::unexpected(std::move(remote_epoch.error()));
  next.device = std::move(*remote_device);
  next.epoch = *remote_epoch;
  next.revision = *revision;
  next.synced_local_version = instant;
  // Only a takeover makes this device the editor. A former editor that lands here because the
  // epoch moved on becomes a viewer.
  next.mode = takeover ? vault_sync::Mode::Edit : vault_sync::Mode::View;
  // Kept apart from next.device, which is the editor named by the record and may be another device
  // after a plain download.
  auto this_device = text(*identity, "device");
  if (!this_device) return std::unexpected(std::move(this_device.error()));

  auto applied = guarded([&]() {
    return vault_sync::apply_remote(db, workspace_id, user_id_, *frozen, next, *this_device, payload->nonce,
                                    payload->ciphertext, std::nullopt);
  });
  if (!applied) return std::unexpected(std::move(applied.error()));
  return SyncResult{takeover ? "EDITOR_CLAIMED" : "DOWNLOADED", false, instant};
}

// ---- The pass ---------------------------------------------------------------

namespace {

// Allocated once and never freed, so a thread still in a pass during process exit does not meet a
// destroyed mutex.
sync::PoisonMutex& running() {
  static auto* mutex = new sync::PoisonMutex;
  return *mutex;
}

// The pass from step 5 on; the caller holds RUNNING and ends the pass.
std::expected<SyncResult, std::string> pass(Coordinator& coordinator, sqlite::Database& db,
                                            std::string_view workspace_id, bool takeover) {
  // Freezes the binding and then reports the given code. If the freeze fails, its own error is
  // returned instead, since the binding may then still be active.
  const auto freeze_then = [&](std::string code) -> std::unexpected<std::string> {
    if (auto frozen = coordinator.freeze(db, workspace_id); !frozen) return std::unexpected(std::move(frozen.error()));
    return std::unexpected(std::move(code));
  };

  if (auto checked = coordinator.check(); !checked) return std::unexpected(std::move(checked.error()));
  auto stored = vault_sync::binding(db, workspace_id, coordinator.user_id());
  if (!stored) return std::unexpected(std::move(stored.error()));
  // A workspace that was never bound is an ordinary outcome for a normal pass, but a takeover has
  // nothing to claim.
  if (!*stored) {
    if (takeover) return fail(kBindingMissing);
    return SyncResult{"UNBOUND", false, std::nullopt};
  }
  const Binding started = std::move(**stored);
  // A vault shared by another owner can be viewed but not claimed, and this is settled before any
  // request goes out.
  if (takeover && started.shared) return fail(kReadOnly);

  // Status: the account the binding was made in must still be signed in.
  auto status = coordinator.call(Json{{"operation", "status"}});
  if (!status) {
    // A takeover that fails at this point leaves the binding as it was; a normal pass freezes it
    // for the codes in must_suspend().
    if (!takeover && must_suspend(status.error())) return freeze_then(std::move(status.error()));
    return std::unexpected(std::move(status.error()));
  }
  const auto is_true = [&](std::string_view key) {
    auto found = status->is_object() ? status->find(key) : status->end();
    return status->is_object() && found != status->end() && found->is_boolean() && found->get<bool>();
  };
  // A missing account, an unconfigured cloud or an unavailable account counts as a changed account
  // too, and this freezes the binding even in a takeover.
  auto account = text(*status, "account");
  if (!is_true("configured") || !is_true("accountAvailable") || !account || *account != started.account)
    return freeze_then(std::string(kAccountChanged));

  // A takeover needs no head request: download() reads the full record itself and decides on that.
  if (takeover) return coordinator.download(db, workspace_id, started, true);

  // An own binding that was frozen before this pass began: a cloud vault
  // that is still not found ends the binding (a first not-found may pass, so
  // it only freezes), and a cloud copy that has not moved since the freeze
  // lets this device, its editor, go on editing.
  const bool frozen_own = started.mode == vault_sync::Mode::Suspended && !started.shared;
  const auto gone = [&](const std::string& code) { return frozen_own && code == kNotFound; };
  // Removes the binding and still returns the not-found code, so the caller learns why. As with
  // freeze_then, a failure of the removal takes precedence.
  const auto end_binding = [&](std::string code) -> std::unexpected<std::string> {
    auto ended =
        coordinator.guarded([&]() { return vault_sync::unbind(db, workspace_id, coordinator.user_id(), started); });
    if (!ended) return std::unexpected(std::move(ended.error()));
    return std::unexpected(std::move(code));
  };

  // The head's device, epoch and revision decide which road the rest of the pass takes.
  auto head = coordinator.call(remote_request(started, "head"));
  if (!head) {
    if (gone(head.error())) return end_binding(std::move(head.error()));
    if (must_suspend(head.error())) return freeze_then(std::move(head.error()));
    return std::unexpected(std::move(head.error()));
  }
  if (auto valid = validate_remote(started, *head); !valid) return freeze_then(std::move(valid.error()));

  // The download road; in a download without takeover the read is the only
  // request to the cloud store, so only its not-found tells that the cloud
  // vault is gone (a not-found of another step leaves the binding frozen).
  const auto download = [&](const Binding& from) -> std::expected<SyncResult, std::string> {
    bool read_failed = false;
    auto downloaded = coordinator.download(db, workspace_id, from, false, &read_failed);
    if (!downloaded && read_failed && gone(downloaded.error())) return end_binding(std::move(downloaded.error()));
    return downloaded;
  };

  Binding binding = started;
  if (frozen_own) {
    auto this_device = text(*status, "device");
    auto head_device = text(*head, "device");
    auto head_epoch = number(*head, "epoch");
    auto head_revision = number(*head, "revision");
    // All four must match: this device is the one in the binding, the record names it as editor,
    // and neither epoch nor revision has moved. If one differs, the mode stays Suspended and the
    // pass goes on to a download.
    if (this_device && *this_device == started.device && head_device && *head_device == started.device &&
        head_epoch && *head_epoch == started.epoch && head_revision && *head_revision == started.revision) {
      auto resumed = coordinator.guarded(
          [&]() { return vault_sync::resume(db, workspace_id, coordinator.user_id(), started, *this_device); });
      if (!resumed) return std::unexpected(std::move(resumed.error()));
      // Brings the copy in memory into line with the resumed row; the editor test below reads the
      // mode from here.
      binding.mode = vault_sync::Mode::Edit;
    }
  }

  // This device may publish only if it holds an own binding in Edit mode and the record still
  // shows its device and epoch. With the binding at epoch 3 and the head at epoch 4, the vault has
  // been claimed since, and the pass downloads instead.
  bool editor = binding.mode == vault_sync::Mode::Edit && !binding.shared;
  if (editor) {
    auto device = text(*head, "device");
    if (!device) return std::unexpected(std::move(device.error()));
    editor = *device == binding.device;
  }
  if (editor) {
    auto epoch = number(*head, "epoch");
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    editor = *epoch == binding.epoch;
  }
  if (!editor) {
    // Only a viewer may stop here when nothing has moved. A binding that is still suspended is
    // downloaded even with an unchanged head, because that is what brings it back to View.
    if (binding.mode == vault_sync::Mode::View) {
      auto epoch = number(*head, "epoch");
      if (!epoch) return std::unexpected(std::move(epoch.error()));
      auto revision = number(*head, "revision");
      if (!revision) return std::unexpected(std::move(revision.error()));
      if (*epoch == binding.epoch && *revision == binding.revision) return SyncResult{"UP_TO_DATE", false, std::nullopt};
    }
    return download(binding);
  }

  auto pending = vault_sync::pending(db, workspace_id, coordinator.user_id(), binding);
  if (!pending) return std::unexpected(std::move(pending.error()));
  auto head_revision = number(*head, "revision");
  if (!head_revision) return std::unexpected(std::move(head_revision.error()));

  // Records that the cloud has accepted the upload, moving the binding from revision 7 to 8, say.
  // The version passed on is the upload's and not the row's present one; the answer becomes the
  // dirty flag of the result.
  const auto acknowledge = [&](const vault_sync::Pending& upload) -> std::expected<SyncResult, std::string> {
    auto dirty = coordinator.guarded([&]() {
      return vault_sync::acknowledge(db, workspace_id, coordinator.user_id(), binding, upload.local_version,
                                     binding.revision + 1);
    });
    if (!dirty) return std::unexpected(std::move(dirty.error()));
    return SyncResult{"PUBLISHED", *dirty, std::nullopt};
  };

  // Sends a reserved upload on top of the binding's revision and acknowledges it once the answer
  // proves that this very snapshot was stored. An answer that contradicts the request freezes the
  // binding, while the reserved upload is not acknowledged.
  const auto publish = [&](const vault_sync::Pending& upload) -> std::expected<SyncResult, std::string> {
    Json request = remote_request(binding, "publish");
    request["device"] = binding.device;
    request["epoch"] = binding.epoch;
    request["revision"] = binding.revision;
    // Kept after the request is moved away, so that an answer echoing the same text can be matched
    // without decoding it.
    const std::string sent = common::base64_encode(upload.snapshot);
    request["ciphertext"] = sent;
    auto published = coordinator.call(std::move(request));
    if (!published) {
      if (must_suspend(published.error())) return freeze_then(std::move(published.error()));
      return std::unexpected(std::move(published.error()));
    }
    if (auto valid = validate_remote(binding, *published); !valid) return freeze_then(std::move(valid.error()));
    auto epoch = number(*published, "epoch");
    auto revision = number(*published, "revision");
    // A publish raises the revision by exactly one within the same epoch: from (3, 7) the answer
    // must be (3, 8). validate_remote() alone would also accept (3, 7) or (4, 9).
    if (!epoch || !revision || *epoch != binding.epoch || *revision != binding.revision + 1)
      return freeze_then(std::string(kInvalidResponse));
    auto same = holds_sent_snapshot(*published, "ciphertext", sent, upload.snapshot);
    if (!same) return std::unexpected(std::move(same.error()));
    if (!*same) return freeze_then(std::string(kInvalidResponse));
    return acknowledge(upload);
  };

  // The cloud has not moved since the last sync. A reserved upload goes first and is sent with its
  // stored bytes, not sealed anew, so that a later pass can still recognise it in the cloud.
  if (*head_revision == binding.revision) {
    if (*pending) return publish(**pending);
    auto version = coordinator.local_version(db, workspace_id);
    if (!version) return std::unexpected(std::move(version.error()));
    if (*version == binding.synced_local_version) return SyncResult{"UP_TO_DATE", false, std::nullopt};
    auto current = coordinator.local(db, workspace_id);
    if (!current) return std::unexpected(std::move(current.error()));
    auto sealed = coordinator.seal(binding, workspace_id, current->bytes.view());
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    // Stored before it is sent: if the answer to the publish is lost, the next pass needs these
    // bytes to tell its own upload from another change.
    auto reserved = coordinator.guarded([&]() {
      return vault_sync::reserve_pending(db, workspace_id, coordinator.user_id(), binding, current->updated_at,
                                         *sealed);
    });
    if (!reserved) return std::unexpected(std::move(reserved.error()));
    // Read back so that what is published is what the database holds. No pending upload at this
    // point is reported as a conflict, and nothing is sent.
    auto again = vault_sync::pending(db, workspace_id, coordinator.user_id(), binding);
    if (!again) return std::unexpected(std::move(again.error()));
    if (!*again) return fail(kPendingConflict);
    return publish(**again);
  }

  // With the binding at 7 and the head at 8, the extra revision may be this device's own upload.
  // The head alone cannot show that, so the full record is read and its content compared.
  if (*pending && *head_revision == binding.revision + 1) {
    // The upload may have landed without its answer reaching this device.
    auto read = coordinator.call(remote_request(binding, "read"));
    if (!read) return std::unexpected(std::move(read.error()));
    if (auto valid = validate_remote(binding, *read); !valid) return std::unexpected(std::move(valid.error()));
    auto epoch = number(*read, "epoch");
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    auto revision = number(*read, "revision");
    if (!revision) return std::unexpected(std::move(revision.error()));
    auto snapshot = decoded(*read, "ciphertext", kMaxSnapshotBytes);
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    // Epoch and revision are tested again on the record itself, as it may have moved between the
    // head and the read. A different snapshot means that another change took the revision, and the
    // download below follows.
    if (*epoch == binding.epoch && *revision == binding.revision + 1 && same_snapshot(*snapshot, (*pending)->snapshot))
      return acknowledge(**pending);
  }
  // Reached when the head is ahead and the change is not this device's upload: two or more
  // revisions on, one on with nothing pending, or a failed comparison. Unsent local edits are
  // sealed and kept by download() before they are replaced.
  return download(binding);
}

}  // namespace

// Entry point for one pass over one workspace. The lock is held until return, so the session
// lookup, the database connection and all steps of the pass belong to a single pass in this
// process.
std::expected<SyncResult, std::string> synchronize(vault::NativeVaultState& state, std::string_view workspace_id,
                                                   std::uint64_t generation, bool takeover) {
  if (workspace_id.empty() || workspace_id.size() > kMaxWorkspaceIdBytes) return fail(icloud_bridge::kInvalidRequest);
  // A normal pass never waits for another; a takeover does.
  std::optional<sync::PoisonMutex::Guard> held =
      takeover ? std::optional<sync::PoisonMutex::Guard>(running().lock()) : running().try_lock();
  // A poisoned lock is treated like a held one, so the caller sees the same busy code in both
  // cases.
  if (!held || held->poisoned()) return fail(kBusy);

  auto coordinator = Coordinator::start(state, generation);
  if (!coordinator) return std::unexpected(std::move(coordinator.error()));
  auto db = state.connection();
  if (!db) return std::unexpected(std::move(db.error()));
  auto result = pass(*coordinator, *db, workspace_id, takeover);
  // Success is reported only if the session is still the same at the end; a failure already has
  // its own code and is returned unchanged.
  if (result) {
    if (auto checked = coordinator->check(); !checked) return std::unexpected(std::move(checked.error()));
  }
  return result;
}

}  // namespace tallowmere::vault_coordinator
