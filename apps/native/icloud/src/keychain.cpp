/*
 * Keeps one user's vault keys and recipient identity in a VaultSecretStorage, under account names
 * that begin with the user's UUID. Vault keys are stored as recovery codes, so reading one back
 * goes through VaultKeyMaterial::recover, which checks it against the IDs asked for. Both writers
 * rely on add refusing an account that is taken: on a conflict they read the stored item and
 * decide from it, and neither overwrites it.
 */
#include "icloud/keychain.hpp"

#include "utf8.hpp"

namespace tallowmere::icloud {

VaultKeychain::VaultKeychain(const Uuid& userID) : VaultKeychain(userID, SystemVaultSecretStorage::shared()) {}

VaultKeychain::VaultKeychain(const Uuid& userID, std::shared_ptr<VaultSecretStorage> storage)
    : userID_(userID), storage_(std::move(storage)) {}

// The account name is all that leads back to a stored item: a change to this format would put keys
// saved earlier out of reach of load and retire.
std::string VaultKeychain::keyAccount(const Uuid& vaultID, const Uuid& keyID) const {
  return userID_.lower() + "/vault/" + vaultID.lower() + "/" + keyID.lower();
}

std::string VaultKeychain::recipientAccount() const { return userID_.lower() + "/recipient"; }

std::expected<VaultRecipientIdentity, VaultError> VaultKeychain::recipientIdentity() const {
  const std::string account = recipientAccount();
  auto rebuild = [](const SecretBytes& stored) -> std::expected<VaultRecipientIdentity, VaultError> {
    auto identity = VaultRecipientIdentity::privateKeyFromSecureStorage(stored.view());
    if (!identity) return std::unexpected(identity.error());
    return std::move(*identity);
  };

  auto stored = storage_->read(account);
  if (!stored) return std::unexpected(stored.error());
  // Only a definite "no item" goes on to generate an identity; a store that could not answer has
  // already returned its error.
  if (*stored) return rebuild(**stored);

  auto created = VaultRecipientIdentity::generate();
  if (!created) return std::unexpected(created.error());
  auto added = storage_->add(account, created->privateKeyForSecureStorage().view());
  if (added) return std::move(*created);
  if (added.error() != VaultKeychainError::conflict) return std::unexpected(added.error());

  // Another request stored an identity in the meantime: use that one.
  auto again = storage_->read(account);
  if (!again) return std::unexpected(again.error());
  // The item behind the conflict can be removed before this second read, so an empty answer is
  // still possible here.
  if (!*again) return std::unexpected(VaultKeychainError::itemMissing);
  return rebuild(**again);
}

std::expected<void, VaultError> VaultKeychain::save(const VaultKeyMaterial& key) const {
  const std::string account = keyAccount(key.vaultID(), key.keyID());
  const SecretBytes code = key.recoveryCode();
  auto added = storage_->add(account, code.view());
  if (added) return {};
  if (added.error() != VaultKeychainError::conflict) return std::unexpected(added.error());

  // Saving the key that is stored already succeeds without writing anything.
  auto stored = storage_->read(account);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored || !detail::is_utf8((*stored)->view())) return std::unexpected(VaultKeychainError::conflict);
  auto existing = VaultKeyMaterial::recover((*stored)->view(), key.vaultID(), key.keyID());
  // A stored code that cannot be recovered counts as a conflict too, so the caller learns that its
  // key was not saved.
  if (!existing || !existing->sameKey(key)) return std::unexpected(VaultKeychainError::conflict);
  return {};
}

std::expected<VaultKeyMaterial, VaultError> VaultKeychain::load(const Uuid& vaultID, const Uuid& keyID) const {
  auto stored = storage_->read(keyAccount(vaultID, keyID));
  if (!stored) return std::unexpected(stored.error());
  // Bytes that are not UTF-8 are reported like an absent item, while readable text that fails to
  // decode returns the error from recover.
  if (!*stored || !detail::is_utf8((*stored)->view())) return std::unexpected(VaultKeychainError::itemMissing);
  auto key = VaultKeyMaterial::recover((*stored)->view(), vaultID, keyID);
  if (!key) return std::unexpected(key.error());
  return std::move(*key);
}

std::expected<void, VaultError> VaultKeychain::retire(const Uuid& vaultID, const Uuid& keyID) const {
  auto removed = storage_->remove(keyAccount(vaultID, keyID));
  if (!removed) return std::unexpected(removed.error());
  return {};
}

}  // namespace tallowmere::icloud
