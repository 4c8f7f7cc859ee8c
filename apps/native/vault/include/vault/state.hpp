// The managed state of the Private Vault: the database path and the unlock
// session, plus the sealing primitive every vault encryption goes through.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/secret.hpp"
#include "common/sqlite.hpp"
#include "sync/generation.hpp"
#include "sync/lock.hpp"

namespace tallowmere::vault {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kSaltSize = 16;

// The unlocked identity; the key is absent for an identity without
// passphrase. The key is wiped when the session is dropped or replaced.
struct UnlockedVault {
  std::string user_id;
  std::optional<SecretBytes> key;
};

// A copy of the session handed to one operation (its key copy is wiped when
// the operation drops it).
struct ActiveKey {
  std::string user_id;
  std::optional<SecretBytes> key;
};

class NativeVaultState {
 public:
  // `guard` is the session generation the state advances and checks; the
  // program uses the process-wide one.
  explicit NativeVaultState(std::string path,
                            icloud_bridge::GenerationGuard& guard = icloud_bridge::GenerationGuard::process())
      : path_(std::move(path)), guard_(&guard) {}

  const std::string& path() const { return path_; }
  icloud_bridge::GenerationGuard& generation() const { return *guard_; }

  // A new connection to the database with foreign keys on.
  std::expected<sqlite::Database, std::string> connection() const;

  // The session's user id and a copy of its key: "Private Vault lock is
  // unavailable." for a poisoned session mutex, "Private Vault is locked.
  // Sign in again to unlock it." without a session.
  std::expected<ActiveKey, std::string> active_key();

  // The session mutex and what it guards (the unlock session).
  sync::Guarded<std::optional<UnlockedVault>>& session() { return session_; }

  // Runs a synchronisation store step under the session mutex and the commit
  // mutex while `generation` is current and `user_id` is the unlocked user;
  // otherwise (also for a poisoned session mutex or a locked vault)
  // "ICLOUD_SESSION_CHANGED".
  template <class Step>
  auto with_vault_session(std::string_view user_id, std::uint64_t generation, Step&& step)
      -> std::invoke_result_t<Step&> {
    using Result = std::invoke_result_t<Step&>;
    auto session = session_.lock();
    if (session.poisoned() || guard_->current() != generation || !session->has_value() ||
        (*session)->user_id != user_id) {
      return Result(std::unexpect, std::string(icloud_bridge::kSessionChanged));
    }
    return guard_->with_generation(generation, step);
  }

 private:
  std::string path_;
  icloud_bridge::GenerationGuard* guard_;
  sync::Guarded<std::optional<UnlockedVault>> session_;
};

// AES-256-GCM sealing of vault data with a fresh 12-byte nonce.
struct Sealed {
  std::string nonce;
  std::string ciphertext;  // ciphertext followed by the 16-byte tag
};
std::expected<Sealed, std::string> encrypt(const SecretBytes& key, std::string_view plaintext,
                                           std::string_view associated_data);
std::expected<std::string, std::string> decrypt(const SecretBytes& key, std::string_view nonce,
                                                std::string_view ciphertext, std::string_view associated_data);
// Opens `buffer` (ciphertext with tag) in place; same errors as decrypt.
std::expected<void, std::string> decrypt_in_place(const SecretBytes& key, std::string_view nonce, std::string& buffer,
                                                  std::string_view associated_data);

}  // namespace tallowmere::vault
