/*
 * Gives vault code its database connection, a copy of the unlocked key, and AES-256-GCM encryption
 * and decryption with that key. Failures inside the cipher are reduced to a few fixed messages.
 */
#include "vault/state.hpp"

#include "common/crypto.hpp"
#include "vault/database.hpp"
#include "vault/messages.hpp"

namespace tallowmere::vault {

namespace {
std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }
}  // namespace

std::expected<sqlite::Database, std::string> NativeVaultState::connection() const {
  return open_connection(path_, /*foreign_keys=*/true);
}

std::expected<ActiveKey, std::string> NativeVaultState::active_key() {
  auto session = session_.lock();
  // The lock state is tested before the session is looked at.
  if (session.poisoned()) return fail(msg::kLockUnavailable);
  if (!session->has_value()) return fail(msg::kLockedSignIn);
  const UnlockedVault& unlocked = **session;
  ActiveKey active{unlocked.user_id, std::nullopt};
  // Cloned while the session is held, so the caller's key does not depend on it afterwards. An
  // unlocked session may have no key, and then `key` stays empty.
  if (unlocked.key) active.key = unlocked.key->clone();
  return active;
}

std::expected<Sealed, std::string> encrypt(const SecretBytes& key, std::string_view plaintext,
                                           std::string_view associated_data) {
  // Every call draws a new nonce, because reusing one with the same key breaks GCM.
  auto nonce = crypto::random_bytes(kNonceSize);
  if (!nonce) return fail(msg::kEncryptFailed);
  auto sealed = crypto::aes256gcm_seal(key.view(), *nonce, plaintext, associated_data);
  if (!sealed) {
    if (sealed.error() == crypto::kErrKeyLength || sealed.error() == crypto::kErrCipherSetup) {
      return fail(msg::kCipherInit);
    }
    return fail(msg::kEncryptFailed);
  }
  // Decryption needs this same nonce and the same associated data, so the nonce is returned with
  // the ciphertext.
  return Sealed{std::move(*nonce), std::move(*sealed)};
}

namespace {
// Separates key or cipher setup problems from failed decryption.
std::string_view opening_error(const std::string& error) {
  if (error == crypto::kErrKeyLength || error == crypto::kErrCipherSetup) return msg::kCipherInit;
  return msg::kDecryptFailed;  // authentication failed (or no room for a tag)
}
}  // namespace

std::expected<std::string, std::string> decrypt(const SecretBytes& key, std::string_view nonce,
                                                std::string_view ciphertext, std::string_view associated_data) {
  // Checked first, so a wrong length gets its own message.
  if (nonce.size() != kNonceSize) return fail(msg::kInvalidNonce);
  auto opened = crypto::aes256gcm_open(key.view(), nonce, ciphertext, associated_data);
  if (!opened) return fail(opening_error(opened.error()));
  return std::move(*opened);
}

std::expected<void, std::string> decrypt_in_place(const SecretBytes& key, std::string_view nonce, std::string& buffer,
                                                  std::string_view associated_data) {
  if (nonce.size() != kNonceSize) return fail(msg::kInvalidNonce);
  // Works on the caller's buffer instead of returning a second string.
  auto opened = crypto::aes256gcm_open_in_place(key.view(), nonce, buffer, associated_data);
  if (!opened) return fail(opening_error(opened.error()));
  return {};
}

}  // namespace tallowmere::vault
