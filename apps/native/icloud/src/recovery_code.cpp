// Recovery codes: kRecoveryCodePrefix followed by the recovery envelope as
// base64url without padding.
#include <algorithm>

#include "icloud/envelope.hpp"
#include "icloud/vault_key.hpp"

#include "base64_codec.hpp"

namespace tallowmere::icloud {

namespace {

bool isCodeCharacter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// The encoded document and its base64url body both contain the key, so each intermediate stays in
// SecretBytes rather than a plain string.
SecretBytes VaultKeyMaterial::recoveryCode() const {
  RecoveryEnvelope envelope{kEnvelopeVersion, vaultID_, keyID_, key_.clone()};
  const SecretBytes document = envelope.encode();
  const SecretBytes body = detail::base64url_encode_secret(document.view());
  SecretBytes code(kRecoveryCodePrefix.size() + body.size());
  std::copy(kRecoveryCodePrefix.begin(), kRecoveryCodePrefix.end(), code.data());
  std::copy(body.data(), body.data() + body.size(), code.data() + kRecoveryCodePrefix.size());
  return code;
}

std::expected<VaultKeyMaterial, VaultCryptoError> VaultKeyMaterial::recover(std::string_view code,
                                                                            const Uuid& vaultID,
                                                                            const Uuid& keyID) {
  const auto invalid = std::unexpected(VaultCryptoError::invalidEncryptedVault);
  // The size limit is tested first, so an oversized code is turned away before a buffer is
  // allocated for it.
  if (code.size() > kMaximumRecoveryCodeBytes || !code.starts_with(kRecoveryCodePrefix)) return invalid;
  const std::string_view body = code.substr(kRecoveryCodePrefix.size());
  // Refusing '+', '/' and '=' here matters because the translation below would pass them through
  // as valid standard base64, and one key would then have several spellings.
  if (body.empty() || !std::all_of(body.begin(), body.end(), [](char c) { return isCodeCharacter(c); })) {
    return invalid;
  }

  // Back to standard base64 with padding, in a wiping buffer: it is the key.
  SecretBytes standard(body.size() + (4 - body.size() % 4) % 4);
  // The outer % 4 in the size above covers bodies that need no padding: 10 characters get (4 - 2)
  // % 4 = 2 signs, 12 get (4 - 0) % 4 = 0 instead of 4.
  std::size_t i = 0;
  for (char c : body) standard.data()[i++] = static_cast<std::uint8_t>(c == '-' ? '+' : c == '_' ? '/' : c);
  while (i < standard.size()) standard.data()[i++] = '=';
  auto document = detail::base64_decode_secret(standard.view());
  if (!document) return invalid;

  auto envelope = decode<RecoveryEnvelope>(document->view(), RecoveryEnvelope::limit);
  if (!envelope) return std::unexpected(envelope.error());
  if (envelope->version != kEnvelopeVersion) return invalid;
  // A well-formed code for another vault or key gets its own error, which lets a caller tell it
  // from a damaged one.
  if (envelope->vaultID != vaultID) return std::unexpected(VaultCryptoError::wrongVault);
  if (envelope->keyID != keyID) return std::unexpected(VaultCryptoError::wrongVaultKey);
  return fromKeyBytes(envelope->vaultID, envelope->keyID, std::move(envelope->key));
}

}  // namespace tallowmere::icloud
