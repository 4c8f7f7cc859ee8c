// The long-lived X25519 key pair of one device and user, to which other
// devices wrap vault keys in read-only key grants.
//
// Printing a value shows "VaultRecipientIdentity(<redacted>)".
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "common/secret.hpp"
#include "icloud/errors.hpp"
#include "icloud/uuid.hpp"
#include "icloud/vault_key.hpp"

namespace tallowmere::icloud {

class VaultRecipientIdentity {
 public:
  static constexpr std::string_view description = "VaultRecipientIdentity(<redacted>)";

  // A new random private key (a failure of the random source is a LibraryFailure).
  static std::expected<VaultRecipientIdentity, VaultError> generate();
  // Rebuilds an identity from its 32 raw private-key bytes; anything else is
  // INVALID_ENCRYPTED_VAULT.
  static std::expected<VaultRecipientIdentity, VaultCryptoError> privateKeyFromSecureStorage(
      std::string_view bytes);

  // The 32 raw private-key bytes, the form the key store keeps.
  const SecretBytes& privateKeyForSecureStorage() const { return privateKey_; }
  // The 32 raw bytes of the public key.
  const std::string& publicKey() const { return publicKey_; }
  // fingerprint(publicKey()): this device's identity.
  std::string publicKeyFingerprint() const { return fingerprint(publicKey_); }

  // Opens a key grant addressed to this identity. Errors in order:
  // ENCRYPTED_VAULT_TOO_LARGE / INVALID_ENCRYPTED_VAULT (document, format,
  // version, permission), WRONG_VAULT, WRONG_VAULT_KEY, WRONG_KEY_RECIPIENT,
  // INVALID_ENCRYPTED_VAULT (lengths), VAULT_AUTHENTICATION_FAILED.
  std::expected<VaultKeyMaterial, VaultCryptoError> acceptReadAccess(std::string_view grant,
                                                                     const Uuid& expectedVaultID,
                                                                     const Uuid& expectedKeyID) const;

  friend std::ostream& operator<<(std::ostream& out, const VaultRecipientIdentity&) { return out << description; }

 private:
  VaultRecipientIdentity(SecretBytes privateKey, std::string publicKey)
      : privateKey_(std::move(privateKey)), publicKey_(std::move(publicKey)) {}

  SecretBytes privateKey_;
  std::string publicKey_;
};

}  // namespace tallowmere::icloud
