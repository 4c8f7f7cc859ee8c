// Vault keys: one AES-256-GCM key per cloud vault, sealing of vault snapshots
// into snapshot envelopes, read-only key grants to another device and
// recovery codes.
//
// The key bytes leave a VaultKeyMaterial only as a recovery code, inside a key
// grant, or in the key store (which keeps the recovery code). Printing a value
// shows "VaultKeyMaterial(<redacted>)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "common/secret.hpp"
#include "icloud/errors.hpp"
#include "icloud/uuid.hpp"

namespace tallowmere::icloud {

// ---- Deployment constants ------------------------------------------------
// Every device that is to open the same vaults, accept the same grants and
// read the same recovery codes must use these exact values: changing one
// orphans every sealed snapshot, grant or code made before. The test vectors
// in tests/icloud/fixtures pin them.

// First line of every associated data (20 ASCII bytes): binds each sealed box
// to this system's cloud-vault format.
inline constexpr std::string_view kVaultDomainLabel = "Tallowmere-Vault-AD1";
// HKDF salt of the key-wrapping step of a read-only grant (33 ASCII bytes).
inline constexpr std::string_view kGrantKeyWrapSalt = "Tallowmere.VaultKeyGrant.WrapKey1";
// Start of every recovery code of format 1 (four upper-case letters, the
// format digit, a full stop).
inline constexpr std::string_view kRecoveryCodePrefix = "TVRC1.";

static_assert(kVaultDomainLabel.size() == 20);
static_assert(kGrantKeyWrapSalt.size() == 33);
static_assert(kRecoveryCodePrefix.size() == 6);

inline constexpr std::string_view kSnapshotPurpose = "snapshot";
inline constexpr std::string_view kReadOnlyKeyGrantPurpose = "read-only-key-grant";
inline constexpr std::size_t kMaximumRecoveryCodeBytes = 512;

// The associated data of a sealed box: the domain label, the purpose, the
// vault id and key id in lower case, then the purpose's own fields, joined by
// line feeds (none after the last line).
std::string context(std::string_view purpose, const Uuid& vaultID, const Uuid& keyID,
                    std::initializer_list<std::string_view> fields);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits: the device
// identity of a recipient key.
std::string fingerprint(std::string_view bytes);

class VaultKeyMaterial;

namespace detail {
// The deterministic steps behind sealSnapshot and grantReadAccess, with the
// nonce (and the ephemeral private key) given instead of drawn from the
// secure random source. A nonce must never be used twice under one key: only
// the public operations, which draw fresh ones, are for use by the program;
// these exist so that the tests can rebuild an independent implementation's
// bytes exactly.
std::expected<std::string, VaultError> sealSnapshotWithNonce(const VaultKeyMaterial& key,
                                                             std::string_view plaintext,
                                                             std::int64_t revision, std::string_view nonce);
std::expected<std::string, VaultCryptoError> grantReadAccessWith(const VaultKeyMaterial& key,
                                                                 std::string_view recipientPublicKey,
                                                                 std::string_view ephemeralPrivateKey,
                                                                 std::string_view nonce);
}  // namespace detail

class VaultKeyMaterial {
 public:
  // The largest vault document that may be sealed (32 MiB).
  static constexpr std::size_t maximumPlaintextBytes = 33'554'432;
  static constexpr std::size_t keyBytes = 32;
  static constexpr std::string_view description = "VaultKeyMaterial(<redacted>)";

  // A new key for the vault: a random version 4 key id and 32 random bytes.
  static std::expected<VaultKeyMaterial, VaultError> generate(const Uuid& vaultID);
  // A key of known bytes; anything but 32 bytes is INVALID_ENCRYPTED_VAULT.
  static std::expected<VaultKeyMaterial, VaultCryptoError> fromKeyBytes(const Uuid& vaultID, const Uuid& keyID,
                                                                        SecretBytes key);

  // A new key for the same vault (new key id, new bytes); this one is unchanged.
  std::expected<VaultKeyMaterial, VaultError> rotated() const;
  VaultKeyMaterial clone() const { return VaultKeyMaterial(vaultID_, keyID_, key_.clone()); }

  const Uuid& vaultID() const { return vaultID_; }
  const Uuid& keyID() const { return keyID_; }

  // Seals a vault document as a snapshot of that revision; answers the
  // snapshot envelope's bytes. ENCRYPTED_VAULT_TOO_LARGE above
  // maximumPlaintextBytes, INVALID_ENCRYPTED_VAULT for a revision below 1;
  // a failure of the random source or the cipher is a LibraryFailure.
  std::expected<std::string, VaultError> sealSnapshot(std::string_view plaintext, std::int64_t revision) const;
  // Opens a snapshot envelope expected to hold that revision of this key's
  // vault. Errors in order: those of validatedSnapshotEnvelope, then
  // WRONG_VAULT_KEY, then VAULT_AUTHENTICATION_FAILED. No partial plaintext.
  std::expected<std::string, VaultCryptoError> openSnapshot(std::string_view envelope,
                                                            std::int64_t expectedRevision) const;

  // Wraps this key for a device's raw 32-byte X25519 public key; answers the
  // key grant envelope's bytes. Every failure is INVALID_ENCRYPTED_VAULT.
  std::expected<std::string, VaultCryptoError> grantReadAccess(std::string_view recipientPublicKey) const;

  // The key as one line of text (prefix, then the recovery envelope as
  // base64url without padding). As secret as the key itself.
  SecretBytes recoveryCode() const;
  // Reads a recovery code expected to hold that vault's key of that id.
  // INVALID_ENCRYPTED_VAULT for anything malformed, WRONG_VAULT, WRONG_VAULT_KEY.
  static std::expected<VaultKeyMaterial, VaultCryptoError> recover(std::string_view code, const Uuid& vaultID,
                                                                   const Uuid& keyID);

  // Same vault, same key id and same key bytes (the bytes compared in
  // constant time).
  bool sameKey(const VaultKeyMaterial& other) const;

  friend std::ostream& operator<<(std::ostream& out, const VaultKeyMaterial&) { return out << description; }

 private:
  VaultKeyMaterial(const Uuid& vaultID, const Uuid& keyID, SecretBytes key)
      : vaultID_(vaultID), keyID_(keyID), key_(std::move(key)) {}

  friend std::expected<std::string, VaultError> detail::sealSnapshotWithNonce(const VaultKeyMaterial&,
                                                                              std::string_view, std::int64_t,
                                                                              std::string_view);
  friend std::expected<std::string, VaultCryptoError> detail::grantReadAccessWith(const VaultKeyMaterial&,
                                                                                  std::string_view,
                                                                                  std::string_view,
                                                                                  std::string_view);

  Uuid vaultID_;
  Uuid keyID_;
  SecretBytes key_;
};

}  // namespace tallowmere::icloud
