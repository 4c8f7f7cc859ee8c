// Vault identities and the unlock session.
//
// Passwords arrive in wiping containers and are wiped when the operation
// returns. Every operation that changes the session advances the session
// generation, so that work begun under the earlier session cannot commit.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/secret.hpp"
#include "common/sqlite.hpp"
#include "vault/state.hpp"

namespace tallowmere::vault {

// The fixed verifier text sealed under every passphrase identity's key.
inline constexpr std::string_view kVerifierText = "tallowmere-private-vault-verifier1";
static_assert(kVerifierText.size() == 34);

// Argon2id, version 0x13, 19,456 KiB, 2 iterations, 1 lane, 32 bytes.
std::expected<SecretBytes, std::string> derive_key(std::string_view password, std::string_view salt);

// Creates the identity on first use (a passphrase identity when the password
// is not empty, a plain identity otherwise), else checks the password of a
// passphrase identity; then makes it the session. A failure leaves the
// previous session in place.
std::expected<void, std::string> unlock_private_vault(NativeVaultState& state, std::string_view user_id,
                                                      SecretBytes password);
std::expected<void, std::string> lock_private_vault(NativeVaultState& state);
std::expected<bool, std::string> private_vault_is_unlocked(NativeVaultState& state, std::string_view user_id);
std::expected<bool, std::string> private_vault_identity_exists(NativeVaultState& state, std::string_view user_id);
std::expected<bool, std::string> private_vault_requires_passphrase(NativeVaultState& state,
                                                                   std::string_view user_id);
// Deletes the user's documents and identity in one transaction (locking the
// session first when it is this user's). Needs no password: this is how a
// forgotten passphrase is reset.
std::expected<void, std::string> private_vault_delete_identity(NativeVaultState& state, std::string_view user_id);

// Turns the unlocked plain identity into a passphrase identity, sealing all
// of its documents under the new key in one transaction, and afterwards
// folds the write-ahead log (which still holds the plain pages) into the
// zeroed file.
std::expected<void, std::string> enable_private_vault_passphrase(NativeVaultState& state, std::string_view user_id,
                                                                 SecretBytes password);

// The re-sealing transaction of enable_private_vault_passphrase; answers the
// new key.
std::expected<SecretBytes, std::string> encrypt_existing_vaults_with_passphrase(sqlite::Database& db,
                                                                                std::string_view user_id,
                                                                                const SecretBytes& password);

}  // namespace tallowmere::vault
