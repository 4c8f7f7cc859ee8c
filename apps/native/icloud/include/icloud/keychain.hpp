// Key storage of the cloud vault transport: vault keys and this device's
// recipient identity, per signed-in user of the program, never behind a
// prompt.
//
// Items (service kVaultKeychainService):
//   "<user id>/recipient"                       32 raw X25519 private-key bytes
//   "<user id>/vault/<vault id>/<key id>"       the key's recovery code (UTF-8)
// with every id in lower-case canonical text. An item, once written, is only
// ever read or removed: `add` never replaces.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/secret.hpp"
#include "icloud/errors.hpp"
#include "icloud/recipient_identity.hpp"
#include "icloud/uuid.hpp"
#include "icloud/vault_key.hpp"

namespace tallowmere::icloud {

inline constexpr std::string_view kVaultKeychainService = "com.quennelworkshop.tallowmere.icloud-vault-keys.v1";

// An item store keyed by account text.
class VaultSecretStorage {
 public:
  virtual ~VaultSecretStorage() = default;
  // The item's bytes, or nothing when there is no such item.
  virtual std::expected<std::optional<SecretBytes>, VaultKeychainError> read(std::string_view account) = 0;
  // Creates the item; VAULT_KEYCHAIN_CONFLICT when one exists already.
  virtual std::expected<void, VaultKeychainError> add(std::string_view account, std::string_view value) = 0;
  // Deletes the item; a missing item is not an error.
  virtual std::expected<void, VaultKeychainError> remove(std::string_view account) = 0;
};

// The Secret Service of the desktop session (through libsecret), in its
// default collection. It never prompts: a locked collection or item, a
// missing default collection or an unreachable service is
// VAULT_KEYCHAIN_UNAVAILABLE. The Secret Service itself allows several items
// with the same attributes; `add` refuses when one exists, and if another
// client creates one at the same moment only the oldest item survives, the
// same one that `read` answers.
class SystemVaultSecretStorage final : public VaultSecretStorage {
 public:
  std::expected<std::optional<SecretBytes>, VaultKeychainError> read(std::string_view account) override;
  std::expected<void, VaultKeychainError> add(std::string_view account, std::string_view value) override;
  std::expected<void, VaultKeychainError> remove(std::string_view account) override;

  static std::shared_ptr<SystemVaultSecretStorage> shared();
};

class VaultKeychain {
 public:
  // The keychain of one user on the system storage.
  explicit VaultKeychain(const Uuid& userID);
  VaultKeychain(const Uuid& userID, std::shared_ptr<VaultSecretStorage> storage);

  const Uuid& userID() const { return userID_; }

  // This user's identity on this device, created and stored on first use.
  std::expected<VaultRecipientIdentity, VaultError> recipientIdentity() const;
  // Stores a vault key; storing the same key again succeeds, another key
  // under the same ids is VAULT_KEYCHAIN_CONFLICT.
  std::expected<void, VaultError> save(const VaultKeyMaterial& key) const;
  // The stored key; VAULT_KEYCHAIN_ITEM_MISSING when there is none, the
  // recovery-code errors when the item holds another vault's or key's code.
  std::expected<VaultKeyMaterial, VaultError> load(const Uuid& vaultID, const Uuid& keyID) const;
  // Deletes a stored key; a key that is not stored is not an error.
  std::expected<void, VaultError> retire(const Uuid& vaultID, const Uuid& keyID) const;

  std::string keyAccount(const Uuid& vaultID, const Uuid& keyID) const;
  std::string recipientAccount() const;

 private:
  Uuid userID_;
  std::shared_ptr<VaultSecretStorage> storage_;
};

}  // namespace tallowmere::icloud
