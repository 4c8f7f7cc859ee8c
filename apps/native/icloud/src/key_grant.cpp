// Read-only key grants: the vault key sealed to one device's X25519 public key
// with a one-time (ephemeral) key pair, HKDF-SHA256 and AES-256-GCM.
#include "common/crypto.hpp"
#include "icloud/envelope.hpp"
#include "icloud/key_agreement.hpp"
#include "icloud/recipient_identity.hpp"
#include "icloud/vault_key.hpp"

#include "base64_codec.hpp"

namespace tallowmere::icloud {

namespace {

// The sealed field holds the nonce first, then the encrypted key with its tag. GCM adds no
// padding, so the length is fixed and both sides check it exactly.
constexpr std::size_t kGrantSealedBytes = crypto::kGcmNonceSize + VaultKeyMaterial::keyBytes + crypto::kGcmTagSize;

// Binds vault, key, recipient, permission and ephemeral key together. Sealing and opening must
// pass the same values in the same order, or the grant does not open. The ephemeral key is raw
// bytes, so it goes in as base64 text.
std::string grantContext(const Uuid& vaultID, const Uuid& keyID, std::string_view recipient,
                         std::string_view permission, std::string_view ephemeralPublicKey) {
  const std::string ephemeralText = detail::base64_encode(ephemeralPublicKey);
  return context(kReadOnlyKeyGrantPurpose, vaultID, keyID, {recipient, permission, ephemeralText});
}

// HKDF-SHA256 over the shared secret, with the deployment's salt and the
// grant's associated data as info.
std::expected<SecretBytes, std::string> wrappingKey(std::string_view ownPrivateKey, std::string_view peerPublicKey,
                                                    std::string_view aad) {
  // Both sides reach the same secret from opposite halves: the granter uses the ephemeral private
  // key and the recipient's public key, the recipient its own private key and the ephemeral public
  // key.
  auto shared = x25519_shared_secret(ownPrivateKey, peerPublicKey);
  if (!shared) return std::unexpected(shared.error());
  return hkdf_sha256(shared->view(), kGrantKeyWrapSalt, aad, crypto::kAesKeySize);
}

}  // namespace

namespace detail {

// Takes the ephemeral key and nonce from the caller, who must draw fresh ones for each grant, as
// grantReadAccess does: a GCM nonce must not repeat under one key. Failures before the final
// encoding are all reported as invalidEncryptedVault.
std::expected<std::string, VaultCryptoError> grantReadAccessWith(const VaultKeyMaterial& key,
                                                                 std::string_view recipientPublicKey,
                                                                 std::string_view ephemeralPrivateKey,
                                                                 std::string_view nonce) {
  const auto fail = std::unexpected(VaultCryptoError::invalidEncryptedVault);
  if (!x25519_is_public_key(recipientPublicKey)) return fail;
  auto ephemeralPublicKey = x25519_public_key(ephemeralPrivateKey);
  if (!ephemeralPublicKey) return fail;

  KeyGrantEnvelope envelope;
  envelope.format = std::string(kKeyGrantFormat);
  envelope.version = kEnvelopeVersion;
  envelope.vaultID = key.vaultID_;
  envelope.keyID = key.keyID_;
  envelope.recipient = fingerprint(recipientPublicKey);
  envelope.permission = std::string(kReadOnlyPermission);
  envelope.ephemeralPublicKey = std::move(*ephemeralPublicKey);

  // Reads the envelope's fields because ephemeralPublicKey has been moved from, and because the
  // recipient rebuilds the context from these same fields.
  const std::string aad = grantContext(envelope.vaultID, envelope.keyID, envelope.recipient, envelope.permission,
                                       envelope.ephemeralPublicKey);
  // A small-order recipient key makes the shared secret all zeros: refused.
  auto wrapping = wrappingKey(ephemeralPrivateKey, recipientPublicKey, aad);
  if (!wrapping) return fail;
  // `aad` serves twice, as HKDF info and as GCM associated data, so a changed field leads to
  // another wrapping key and also fails the tag.
  auto box = crypto::aes256gcm_seal(wrapping->view(), nonce, key.key_.view(), aad);
  if (!box) return fail;
  envelope.sealed.append(nonce);
  envelope.sealed.append(*box);
  // acceptReadAccess refuses any other length, so such a grant is not issued.
  if (envelope.sealed.size() != kGrantSealedBytes) return fail;
  return envelope.encode();
}

}  // namespace detail

std::expected<std::string, VaultCryptoError> VaultKeyMaterial::grantReadAccess(
    std::string_view recipientPublicKey) const {
  const auto fail = std::unexpected(VaultCryptoError::invalidEncryptedVault);
  // Refuses a key of the wrong length before any random bytes are drawn.
  if (!x25519_is_public_key(recipientPublicKey)) return fail;
  auto ephemeral = x25519_generate_private_key();
  if (!ephemeral) return fail;
  auto nonce = crypto::random_bytes(crypto::kGcmNonceSize);
  if (!nonce) return fail;
  // The ephemeral private key is wiped when `ephemeral` goes out of scope.
  return detail::grantReadAccessWith(*this, recipientPublicKey, ephemeral->view(), *nonce);
}

// The public key is derived while `privateKey` still holds its bytes; then both move into the
// identity. Failures keep the library's message, while privateKeyFromSecureStorage reports
// invalidEncryptedVault.
std::expected<VaultRecipientIdentity, VaultError> VaultRecipientIdentity::generate() {
  auto privateKey = x25519_generate_private_key();
  if (!privateKey) return std::unexpected(LibraryFailure{privateKey.error()});
  auto publicKey = x25519_public_key(privateKey->view());
  if (!publicKey) return std::unexpected(LibraryFailure{publicKey.error()});
  return VaultRecipientIdentity(std::move(*privateKey), std::move(*publicKey));
}

std::expected<VaultRecipientIdentity, VaultCryptoError> VaultRecipientIdentity::privateKeyFromSecureStorage(
    std::string_view bytes) {
  // The public key is recomputed from the private one, so the pair cannot disagree; bytes of the
  // wrong length fail here.
  auto publicKey = x25519_public_key(bytes);
  if (!publicKey) return std::unexpected(VaultCryptoError::invalidEncryptedVault);
  return VaultRecipientIdentity(SecretBytes(bytes), std::move(*publicKey));
}

std::expected<VaultKeyMaterial, VaultCryptoError> VaultRecipientIdentity::acceptReadAccess(
    std::string_view grant, const Uuid& expectedVaultID, const Uuid& expectedKeyID) const {
  auto envelope = decode<KeyGrantEnvelope>(grant, KeyGrantEnvelope::limit);
  if (!envelope) return std::unexpected(envelope.error());
  // The order of the checks decides which error the caller sees: a grant for another vault and
  // another key reports wrongVault, not wrongVaultKey.
  if (envelope->format != kKeyGrantFormat || envelope->version != kEnvelopeVersion ||
      envelope->permission != kReadOnlyPermission) {
    return std::unexpected(VaultCryptoError::invalidEncryptedVault);
  }
  if (envelope->vaultID != expectedVaultID) return std::unexpected(VaultCryptoError::wrongVault);
  if (envelope->keyID != expectedKeyID) return std::unexpected(VaultCryptoError::wrongVaultKey);
  // Exact text: fingerprints are lower case, so an upper-case one is another device.
  if (envelope->recipient != publicKeyFingerprint()) return std::unexpected(VaultCryptoError::wrongKeyRecipient);
  // The exact length also makes the split below valid, since substr throws when its start lies
  // past the end.
  if (envelope->ephemeralPublicKey.size() != kX25519KeySize || envelope->sealed.size() != kGrantSealedBytes) {
    return std::unexpected(VaultCryptoError::invalidEncryptedVault);
  }

  // Rebuilt from the fields as received. The checks so far compared unauthenticated text; opening
  // the box with this context is what proves the fields were not changed.
  const std::string aad = grantContext(envelope->vaultID, envelope->keyID, envelope->recipient,
                                       envelope->permission, envelope->ephemeralPublicKey);
  auto wrapping = wrappingKey(privateKey_.view(), envelope->ephemeralPublicKey, aad);
  if (!wrapping) return std::unexpected(VaultCryptoError::vaultAuthenticationFailed);
  const std::string_view sealed = envelope->sealed;
  auto key = crypto::aes256gcm_open_secret(wrapping->view(), sealed.substr(0, crypto::kGcmNonceSize),
                                           sealed.substr(crypto::kGcmNonceSize), aad);
  if (!key) return std::unexpected(VaultCryptoError::vaultAuthenticationFailed);
  // The IDs have matched the expected ones and been authenticated by the tag, so the key can be
  // tied to them.
  return VaultKeyMaterial::fromKeyBytes(envelope->vaultID, envelope->keyID, std::move(*key));
}

}  // namespace tallowmere::icloud
