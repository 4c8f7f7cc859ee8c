// One synchronisation pass of a Private Vault workspace between its local
// document and the sealed copy in the cloud, and the operations the pass is
// made of: requests to the transport with session checks before and after,
// checks that a remote record still belongs to the binding, reading and
// sealing the local document, and the download road (with the claim of a
// takeover).
//
// Every store step runs through NativeVaultState::with_vault_session, so it
// is refused once the session generation moved or another user is unlocked.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/secret.hpp"
#include "common/sqlite.hpp"
#include "sync/icloud_bridge.hpp"
#include "sync/vault_sync.hpp"
#include "vault/state.hpp"

namespace tallowmere::vault_coordinator {

using Json = nlohmann::json;
using vault_sync::Binding;

inline constexpr std::size_t kMaxDocumentBytes = 0x2000000;  // 33,554,432
inline constexpr std::size_t kMaxSnapshotBytes = 0x3000000;  // 50,331,648
inline constexpr std::size_t kMaxWorkspaceIdBytes = 128;

struct SyncResult {
  std::string state;  // UNBOUND, UP_TO_DATE, PUBLISHED, DOWNLOADED, EDITOR_CLAIMED
  bool dirty = false;
  std::optional<std::string> local_revision;

  bool operator==(const SyncResult&) const = default;
};

// Compact JSON with the members in the order state, dirty, localRevision.
std::string sync_result_json(const SyncResult& result);

// The codes after which a pass freezes the binding.
bool must_suspend(std::string_view code);

// The base of a storage request: operation, zone, owner, shared,
// expectedAccount from the binding.
Json remote_request(const Binding& binding, std::string_view operation);
// Whether a remote record belongs to the binding; ICLOUD_INVALID_RESPONSE.
std::expected<void, std::string> validate_remote(const Binding& binding, const Json& remote);

// Answer fields: a string; an integer from 1 to 2^53 - 1; standard base64 of
// at most `limit` decoded bytes.
std::expected<std::string, std::string> text(const Json& value, std::string_view key);
std::expected<std::int64_t, std::string> number(const Json& value, std::string_view key);
std::expected<std::string, std::string> decoded(const Json& value, std::string_view key, std::size_t limit);
// What decoded() answers for the `result` of the answer frame `frame`, or the
// frame's error code: a frame of that one member is decoded straight from its
// text, any other is read as a whole.
std::expected<std::string, std::string> answer_bytes(std::string_view frame, std::string_view key, std::size_t limit);
// Equal JSON values (an integer never equals a number with a fraction).
bool same_snapshot(std::string_view a, std::string_view b);
// Whether `record`'s `key` holds `snapshot`, sent as the base64 text `sent`:
// what decoded() (at most kMaxSnapshotBytes) and same_snapshot() answer.
std::expected<bool, std::string> holds_sent_snapshot(const Json& record, std::string_view key, std::string_view sent,
                                                     std::string_view snapshot);

class Coordinator {
 public:
  // Built from the unlocked session (its error, the locked sentence, is
  // returned unchanged).
  static std::expected<Coordinator, std::string> start(vault::NativeVaultState& state, std::uint64_t generation);

  const std::string& user_id() const { return user_id_; }

  std::expected<void, std::string> check();
  std::expected<Json, std::string> call(Json request);
  // A call whose request carries `long_member` (see icloud_bridge) and whose
  // answer is read for the bytes of its `answer_key` (see answer_bytes): a
  // document or a snapshot goes out and comes back without a tree of its
  // text being made.
  std::expected<std::string, std::string> call_bytes(Json request, const icloud_bridge::LongMember& long_member,
                                                     std::string_view answer_key, std::size_t limit);

  std::expected<Binding, std::string> freeze(sqlite::Database& db, std::string_view workspace_id);
  std::expected<std::string, std::string> local_version(sqlite::Database& db, std::string_view workspace_id);

  struct LocalDocument {
    std::string updated_at;
    SecretBytes bytes;
  };
  std::expected<LocalDocument, std::string> local(sqlite::Database& db, std::string_view workspace_id);

  // The document sealed as the binding's revision + 1. `gate` runs the sync
  // document check on the prepared document; a recovery copy, which is never
  // uploaded, is sealed without it.
  std::expected<std::string, std::string> seal(const Binding& binding, std::string_view workspace_id,
                                               std::string_view document, bool gate = true);

  // The download road (with the claim of a takeover). `read_failed`, when
  // given, is set when the error answered comes from the cloud store's read.
  std::expected<SyncResult, std::string> download(sqlite::Database& db, std::string_view workspace_id,
                                                  const Binding& binding, bool takeover,
                                                  bool* read_failed = nullptr);

  // Runs a store step (taking the connection) under the session guard.
  template <class Step>
  auto guarded(Step&& step) {
    return state_->with_vault_session(user_id_, generation_, std::forward<Step>(step));
  }

 private:
  Coordinator(vault::NativeVaultState& state, std::uint64_t generation, std::string user_id,
              std::optional<SecretBytes> key)
      : state_(&state), generation_(generation), user_id_(std::move(user_id)), key_(std::move(key)) {}

  vault::NativeVaultState* state_;
  std::uint64_t generation_;
  std::string user_id_;
  std::optional<SecretBytes> key_;  // wiped when the coordinator goes
};

// One pass of the workspace: a normal pass, or a takeover that makes this
// device the editor. In a normal pass an own binding frozen before the pass
// began goes on as the editor when the cloud copy still carries this
// device's fence at the binding's revision, and ends (its row deleted; the
// document and the recovery copies kept) when the cloud vault is still not
// found.
std::expected<SyncResult, std::string> synchronize(vault::NativeVaultState& state, std::string_view workspace_id,
                                                   std::uint64_t generation, bool takeover);

}  // namespace tallowmere::vault_coordinator
