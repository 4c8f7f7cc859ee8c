// Synchronisation bindings stored next to each Private Vault document: the
// tables native_vault_sync and native_vault_sync_recovery, the Binding record
// and the reads the vault store makes through them.
//
// Every operation takes an open connection to the vault database and answers
// a value or one of the error codes below; database failures are never passed
// through as SQLite text.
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

inline constexpr std::int64_t kMaxSafeInteger = 9007199254740991;  // 2^53 - 1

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

// Creates both tables when missing and adds the recovery table's
// local_version column to files made before it existed.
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

}  // namespace tallowmere::vault_sync
