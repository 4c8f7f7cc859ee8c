// Synchronisation bindings stored next to each Private Vault document: the
// tables native_vault_sync and native_vault_sync_recovery, the Binding record,
// the one sealed snapshot reserved for upload and the recovery copies of local
// edits that a downloaded revision replaces.
//
// Every operation takes an open connection to the vault database and answers
// a value or one of the error codes below; database failures are never passed
// through as SQLite text. The module holds no lock and no state: callers run
// the changing operations (reserve_pending, acknowledge, suspend,
// preserve_recovery, apply_remote) inside the vault session guard, and each of
// them is one "BEGIN IMMEDIATE" transaction that is rolled back on any failure.
// Snapshots are opaque sealed envelopes; nothing here decrypts or decodes them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/sqlite.hpp"

namespace tallowmere::vault_sync {

inline constexpr std::string_view kInvalidBinding = "INVALID_SYNC_BINDING";
inline constexpr std::string_view kStorageUnavailable = "VAULT_SYNC_STORAGE_UNAVAILABLE";
inline constexpr std::string_view kReadOnly = "PRIVATE_VAULT_READ_ONLY";
inline constexpr std::string_view kBindingConflict = "SYNC_BINDING_CONFLICT";
inline constexpr std::string_view kEditorRevoked = "EDITOR_REVOKED";
inline constexpr std::string_view kPendingConflict = "SYNC_PENDING_CONFLICT";
inline constexpr std::string_view kRevisionConflict = "REVISION_CONFLICT";
inline constexpr std::string_view kRevisionOverflow = "REVISION_OVERFLOW";
inline constexpr std::string_view kBindingMissing = "SYNC_BINDING_MISSING";
inline constexpr std::string_view kWriteConflict = "PRIVATE_VAULT_WRITE_CONFLICT";
inline constexpr std::string_view kRecoveryRequired = "SYNC_RECOVERY_REQUIRED";
inline constexpr std::string_view kInvalidLocalSnapshot = "INVALID_LOCAL_SNAPSHOT";
inline constexpr std::string_view kSnapshotTooLarge = "ENCRYPTED_VAULT_TOO_LARGE";
inline constexpr std::string_view kInvalidSnapshot = "INVALID_ENCRYPTED_VAULT";

inline constexpr std::size_t kMaxSnapshotBytes = 0x3000000;        // 50,331,648
inline constexpr std::size_t kMaxLocalCiphertextBytes = 0x2000010;  // 33,554,448
inline constexpr std::string_view kSnapshotFormat = "Tallowmere.VaultSnapshot";

inline constexpr std::int64_t kMaxSafeInteger = 9007199254740991;  // 2^53 - 1

// Byte-wise equality that ignores the case of ASCII letters (identifiers).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

enum class Mode { Edit, View, Suspended };
std::string_view mode_text(Mode mode);
std::optional<Mode> parse_mode(std::string_view text);

struct Binding {
  std::string vault_id;
  std::string key_id;
  std::string account;
  std::string zone;
  std::string owner;
  bool shared = false;
  std::string device;
  std::int64_t epoch = 0;
  std::int64_t revision = 0;
  std::string synced_local_version;
  Mode mode = Mode::Edit;

  // The rules of a stored binding; fails with kInvalidBinding.
  std::expected<void, std::string> validate() const;
  // Local writes are allowed only in mode EDIT on a binding that is not shared.
  bool allows_local_writes() const { return mode == Mode::Edit && !shared; }

  bool operator==(const Binding&) const = default;
};

// Strict reading of the stored JSON form: exactly the eleven keys, each once,
// of the right JSON type, nothing but white space after the object. Does not
// apply validate(). Fails with kInvalidBinding.
std::expected<Binding, std::string> parse_binding(std::string_view json);
// Compact JSON in the declared member order. Fails with kInvalidBinding.
std::expected<std::string, std::string> binding_json(const Binding& binding);

// The sealed snapshot reserved for upload.
struct Pending {
  std::string snapshot;       // the envelope's JSON bytes
  std::string local_version;  // the local version it was sealed from
  std::int64_t epoch = 0;     // the binding's epoch and revision at reservation
  std::int64_t revision = 0;

  bool operator==(const Pending&) const = default;
};

// The outer form of a sealed snapshot as far as this module looks at it.
struct Envelope {
  std::string format;
  std::int64_t version = 0;  // 0 to 255
  std::string vault_id;
  std::string key_id;
  std::int64_t revision = 0;
  std::string sealed;  // never decoded here
};

// Strict reading like parse_binding: exactly the six keys, each once, of the
// right JSON type and range. Fails with kInvalidSnapshot.
std::expected<Envelope, std::string> parse_envelope(std::string_view bytes);

// Checks that a snapshot is the next revision of this binding's vault and
// key without opening it: kSnapshotTooLarge, kInvalidSnapshot or
// kRevisionOverflow.
std::expected<void, std::string> validate_snapshot(std::string_view snapshot, const Binding& binding);

// Creates both tables when missing and upgrades files made earlier: the
// recovery table gains its local_version column, and its rows, which once
// referenced the binding row, are moved to reference the vault row (every
// row kept), so that they outlive a binding that ends.
std::expected<void, std::string> initialize(sqlite::Database& db);

// The workspace's binding for this user; none without a binding row.
// Another user's row answers kReadOnly; an unreadable or invalid binding
// kInvalidBinding; a database failure kStorageUnavailable.
std::expected<std::optional<Binding>, std::string> binding(sqlite::Database& db, std::string_view workspace_id,
                                                           std::string_view user_id);

// Succeeds when local writes to the workspace are allowed (no binding, or a
// binding of this user in mode EDIT that is not shared); otherwise kReadOnly
// or the errors of binding().
std::expected<void, std::string> ensure_editable(sqlite::Database& db, std::string_view workspace_id,
                                                 std::string_view user_id);

// The pending upload of the workspace when the stored binding equals
// `binding`: none when nothing is pending; kBindingConflict when the binding
// is missing or differs; kEditorRevoked when the reservation was made under
// another epoch or revision; the errors of validate_snapshot for a stored
// snapshot that no longer fits the binding.
std::expected<std::optional<Pending>, std::string> pending(sqlite::Database& db, std::string_view workspace_id,
                                                           std::string_view user_id, const Binding& binding);

// Reserves `snapshot`, sealed from `local_version`, for upload. Only one
// reservation may exist, and only while the document is still at that local
// version (kPendingConflict otherwise).
std::expected<void, std::string> reserve_pending(sqlite::Database& db, std::string_view workspace_id,
                                                 std::string_view user_id, const Binding& binding,
                                                 std::string_view local_version, std::string_view snapshot);

// Records that the cloud accepted the pending upload sealed from
// `local_version` as `new_revision` (the binding's revision + 1): advances the
// binding and clears the reservation. Answers whether the document was written
// again after that snapshot was sealed (dirty).
std::expected<bool, std::string> acknowledge(sqlite::Database& db, std::string_view workspace_id,
                                             std::string_view user_id, const Binding& binding,
                                             std::string_view local_version, std::int64_t new_revision);

// Freezes the binding in mode SUSPENDED and moves a pending upload into the
// recovery table. kBindingMissing without a binding row.
std::expected<void, std::string> suspend(sqlite::Database& db, std::string_view workspace_id,
                                         std::string_view user_id);

// Keeps a sealed copy of the local document (at `local_version`) before a
// download replaces it. The binding must be the stored one and suspended.
// A copy for the same epoch, revision and local version is kept only once.
std::expected<void, std::string> preserve_recovery(sqlite::Database& db, std::string_view workspace_id,
                                                   std::string_view user_id, const Binding& binding,
                                                   std::string_view local_version, std::string_view snapshot);

// Stores a downloaded, locally re-encrypted document (nonce of 0 or 12 bytes,
// ciphertext of 1 to kMaxLocalCiphertextBytes) over the local one and rebinds
// the workspace from the suspended `expected` binding to `next`. Local edits
// that the cloud never received need a recovery copy: an existing row, or
// `recovery_snapshot` (stored as one); otherwise kRecoveryRequired.
std::expected<void, std::string> apply_remote(sqlite::Database& db, std::string_view workspace_id,
                                              std::string_view user_id, const Binding& expected,
                                              const Binding& next, std::string_view local_device_id,
                                              std::string_view nonce, std::string_view ciphertext,
                                              std::optional<std::string_view> recovery_snapshot);

// Makes the suspended binding `frozen` (own, not shared, this device's)
// editable again, only while it is still the stored binding (compare and
// set); kBindingConflict otherwise.
std::expected<void, std::string> resume(sqlite::Database& db, std::string_view workspace_id,
                                        std::string_view user_id, const Binding& frozen,
                                        std::string_view local_device_id);

// Ends the suspended own binding `frozen` (not shared), only while it is
// still the stored binding: its row is deleted; the local document and the
// recovery copies stay. kBindingConflict otherwise.
std::expected<void, std::string> unbind(sqlite::Database& db, std::string_view workspace_id,
                                        std::string_view user_id, const Binding& frozen);

}  // namespace tallowmere::vault_sync
