/*
 * Makes vault keys and uses them to seal and open snapshots with AES-256-GCM. A key travels with
 * its vault ID and key ID, and both are bound into each sealed snapshot together with the
 * revision, as associated data that is authenticated but not encrypted. Sealing writes the nonce
 * and the encrypted box into an envelope's text; opening validates the envelope, rebuilds the same
 * associated data and decrypts. The two sides must therefore agree on every byte of that data.
 */
#include "icloud/vault_key.hpp"

#include <openssl/crypto.h>

#include "common/crypto.hpp"
#include "icloud/envelope.hpp"

namespace tallowmere::icloud {

// Joins the parts with newlines, in a fixed order and with lower-case IDs. Changing the order, the
// case or the separators would make snapshots sealed earlier fail to open.
std::string context(std::string_view purpose, const Uuid& vaultID, const Uuid& keyID,
                    std::initializer_list<std::string_view> fields) {
  std::string out;
  // Each UUID takes 36 characters and a newline, hence 37. The 128 is room for the fields, not a
  // limit on them.
  out.reserve(kVaultDomainLabel.size() + purpose.size() + 2 * 37 + 128);
  out.append(kVaultDomainLabel);
  out.push_back('\n');
  out.append(purpose);
  out.push_back('\n');
  out.append(vaultID.lower());
  out.push_back('\n');
  out.append(keyID.lower());
  for (std::string_view field : fields) {
    out.push_back('\n');
    out.append(field);
  }
  return out;
}

std::string fingerprint(std::string_view bytes) { return crypto::sha256_hex(bytes); }

std::expected<VaultKeyMaterial, VaultError> VaultKeyMaterial::generate(const Uuid& vaultID) {
  // A new key gets a new ID as well, so openSnapshot() can tell a snapshot of another key by its
  // ID.
  auto keyID = Uuid::random();
  if (!keyID) return std::unexpected(LibraryFailure{keyID.error()});
  auto key = crypto::random_secret(keyBytes);
  if (!key) return std::unexpected(LibraryFailure{key.error()});
  return VaultKeyMaterial(vaultID, *keyID, std::move(*key));
}

std::expected<VaultKeyMaterial, VaultCryptoError> VaultKeyMaterial::fromKeyBytes(const Uuid& vaultID,
                                                                                 const Uuid& keyID,
                                                                                 SecretBytes key) {
  if (key.size() != keyBytes) return std::unexpected(VaultCryptoError::invalidEncryptedVault);
  return VaultKeyMaterial(vaultID, keyID, std::move(key));
}

// Keeps the vault ID and draws a new key ID and key; this object is left as it was.
std::expected<VaultKeyMaterial, VaultError> VaultKeyMaterial::rotated() const { return generate(vaultID_); }

bool VaultKeyMaterial::sameKey(const VaultKeyMaterial& other) const {
  return vaultID_ == other.vaultID_ && keyID_ == other.keyID_ && key_.equals(other.key_.view());
}

namespace detail {

std::expected<std::string, VaultError> sealSnapshotWithNonce(const VaultKeyMaterial& key,
                                                             std::string_view plaintext,
                                                             std::int64_t revision, std::string_view nonce) {
  if (plaintext.size() > VaultKeyMaterial::maximumPlaintextBytes) {
    return std::unexpected(VaultCryptoError::encryptedVaultTooLarge);
  }
  if (revision < 1) return std::unexpected(VaultCryptoError::invalidEncryptedVault);
  if (nonce.size() != crypto::kGcmNonceSize) return std::unexpected(VaultCryptoError::invalidEncryptedVault);
  const std::string revisionText = std::to_string(revision);
  // Binding the revision means that a box sealed as revision 5 does not open when its envelope is
  // edited to say 6.
  const std::string aad = context(kSnapshotPurpose, key.vaultID_, key.keyID_, {revisionText});

  SnapshotEnvelope envelope;
  envelope.format = std::string(kSnapshotFormat);
  envelope.version = kEnvelopeVersion;
  envelope.vaultID = key.vaultID_;
  envelope.keyID = key.keyID_;
  envelope.revision = revision;
  // Nonce and box are sealed straight into the envelope's text.
  auto text = envelope.encodeFilled(nonce.size() + plaintext.size() + crypto::kGcmTagSize,
                                    [&](char* sealed) -> std::expected<void, std::string> {
                                      // The nonce goes first because openSnapshot() cuts it off
                                      // the front; the box follows directly after it.
                                      std::copy(nonce.begin(), nonce.end(), sealed);
                                      return crypto::aes256gcm_seal_into(
                                          key.key_.view(), nonce, plaintext, aad,
                                          reinterpret_cast<unsigned char*>(sealed + nonce.size()));
                                    });
  if (!text) return std::unexpected(LibraryFailure{text.error()});
  return std::move(*text);
}

}  // namespace detail

std::expected<std::string, VaultError> VaultKeyMaterial::sealSnapshot(std::string_view plaintext,
                                                                      std::int64_t revision) const {
  // The limits are checked before a nonce is drawn, in the same order as below.
  if (plaintext.size() > maximumPlaintextBytes) return std::unexpected(VaultCryptoError::encryptedVaultTooLarge);
  if (revision < 1) return std::unexpected(VaultCryptoError::invalidEncryptedVault);
  // Drawn afresh for each seal, since using a nonce twice with the same key breaks GCM's secrecy
  // and authentication.
  auto nonce = crypto::random_bytes(crypto::kGcmNonceSize);
  if (!nonce) return std::unexpected(LibraryFailure{nonce.error()});
  return detail::sealSnapshotWithNonce(*this, plaintext, revision, *nonce);
}

std::expected<std::string, VaultCryptoError> VaultKeyMaterial::openSnapshot(std::string_view envelopeBytes,
                                                                            std::int64_t expectedRevision) const {
  auto envelope = validatedSnapshotEnvelope(envelopeBytes, vaultID_, expectedRevision);
  if (!envelope) return std::unexpected(envelope.error());
  // Compared before decrypting, so a wrong key is reported as such and not as failed
  // authentication.
  if (envelope->keyID != keyID_) return std::unexpected(VaultCryptoError::wrongVaultKey);
  const std::string revisionText = std::to_string(envelope->revision);
  const std::string aad = context(kSnapshotPurpose, vaultID_, keyID_, {revisionText});
  // Opened where it was decoded: the box moves down over its nonce.
  std::string& sealed = envelope->sealed;
  // Copied out first, because the erase below overwrites the front of the string.
  const std::string nonce = sealed.substr(0, crypto::kGcmNonceSize);
  sealed.erase(0, crypto::kGcmNonceSize);
  // A changed box and changed associated data fail alike here, and no plaintext is returned.
  if (!crypto::aes256gcm_open_in_place(key_.view(), nonce, sealed, aad)) {
    return std::unexpected(VaultCryptoError::vaultAuthenticationFailed);
  }
  return std::move(sealed);
}

}  // namespace tallowmere::icloud
