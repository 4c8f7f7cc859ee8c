// Read-only key grants and recipient identities.
#include <gtest/gtest.h>

#include <sstream>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "icloud/key_agreement.hpp"
#include "icloud/recipient_identity.hpp"
#include "test_support.hpp"

namespace tallowmere::icloud {
namespace {

using testing::from_hex;
using testing::newKey;
using testing::randomId;
using testing::withMember;
using testing::secret_from_hex;
using testing::uuid;
using testing::vectors;

// Exercises the path by which a vault key is wrapped for one device and opened there. A grant is a
// JSON envelope made from the vault key and the recipient's public key; the recipient opens it
// with its private key and the vault and key ids it expects. Fixed vectors pin the bytes of each
// step, random keys show that fresh grants work, and edited envelopes show which check refuses
// them. The storage form of an identity is tested last, since a grant is of use only while its
// recipient's private key can be rebuilt.
VaultRecipientIdentity newIdentity() {
  auto identity = VaultRecipientIdentity::generate();
  EXPECT_TRUE(identity);
  return std::move(*identity);
}

// Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
// that returns a string. A failed grant yields an empty string, so the calling test goes on and
// fails at its own checks too.
std::string grantFor(const VaultKeyMaterial& key, const VaultRecipientIdentity& recipient) {
  auto grant = key.grantReadAccess(recipient.publicKey());
  EXPECT_TRUE(grant) << grant.error();
  return grant.value_or("");
}

// Works in both directions for each vector: the stored envelope must open to the stored vault key,
// and sealing that key again with the same ephemeral key and nonce must give the same envelope.
TEST(KeyGrantVectors, GrantsMadeElsewhereOpenHereAndOursAreByteIdentical) {
  for (const auto& v : vectors()["grants"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    const Uuid vaultID = uuid(v["vaultID"].get<std::string>());
    const Uuid keyID = uuid(v["keyID"].get<std::string>());
    auto recipient = VaultRecipientIdentity::privateKeyFromSecureStorage(
        from_hex(v["recipientPrivateKey"].get<std::string>()));
    ASSERT_TRUE(recipient);
    EXPECT_EQ(crypto::to_hex(recipient->publicKey()), v["recipientPublicKey"].get<std::string>());
    EXPECT_EQ(recipient->publicKeyFingerprint(), v["recipientFingerprint"].get<std::string>());

    // The intermediate values, so that a mismatch says which step differs.
    auto shared = x25519_shared_secret(from_hex(v["ephemeralPrivateKey"].get<std::string>()), recipient->publicKey());
    ASSERT_TRUE(shared);
    EXPECT_EQ(crypto::to_hex(shared->view()), v["sharedSecret"].get<std::string>());
    // The vector's context goes in as the HKDF info, so a change to how that text is built gives
    // another wrapping key and makes existing grants unreadable.
    auto wrapping = hkdf_sha256(shared->view(), kGrantKeyWrapSalt, v["context"].get<std::string>(), 32);
    ASSERT_TRUE(wrapping);
    EXPECT_EQ(crypto::to_hex(wrapping->view()), v["wrappingKey"].get<std::string>());

    auto accepted = recipient->acceptReadAccess(v["envelope"].get<std::string>(), vaultID, keyID);
    ASSERT_TRUE(accepted) << accepted.error();
    auto expected = VaultKeyMaterial::fromKeyBytes(vaultID, keyID, secret_from_hex(v["vaultKey"].get<std::string>()));
    ASSERT_TRUE(expected);
    EXPECT_TRUE(accepted->sameKey(*expected));

    // The ephemeral key and nonce are passed in because grantReadAccess gives a different envelope
    // each time, which could not be compared with a stored one.
    auto ours = detail::grantReadAccessWith(*expected, recipient->publicKey(),
                                            from_hex(v["ephemeralPrivateKey"].get<std::string>()),
                                            from_hex(v["nonce"].get<std::string>()));
    ASSERT_TRUE(ours) << ours.error();
    // Compares the whole text, so member order, spacing and base64 form must match as well as the
    // values.
    EXPECT_EQ(*ours, v["envelope"].get<std::string>());
  }
}

TEST(KeyGrant, TwoGrantsDifferAndBothOpen) {
  const VaultKeyMaterial key = newKey();
  const VaultRecipientIdentity device = newIdentity();
  const std::string first = grantFor(key, device);
  const std::string second = grantFor(key, device);
  const auto a = nlohmann::json::parse(first);
  const auto b = nlohmann::json::parse(second);
  // A new ephemeral key per grant gives a new wrapping key, so the same vault key sealed twice for
  // the same device does not look the same.
  EXPECT_NE(a["ephemeralPublicKey"], b["ephemeralPublicKey"]);
  EXPECT_NE(a["sealed"], b["sealed"]);
  EXPECT_EQ(a["recipient"], device.publicKeyFingerprint());
  EXPECT_EQ(a["permission"], "read-only");
  for (const auto& grant : {first, second}) {
    auto accepted = device.acceptReadAccess(grant, key.vaultID(), key.keyID());
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_TRUE(accepted->sameKey(key));
  }
}

// Each case changes one thing about a good grant or its expected ids, except the permission case,
// which changes two to show the order of checks. The exact error matters: a wrong recipient, vault
// or key is told apart from a malformed envelope and from one that fails authentication.
TEST(KeyGrant, AcceptingErrors) {
  const VaultKeyMaterial key = newKey();
  const VaultRecipientIdentity deviceA = newIdentity();
  const VaultRecipientIdentity deviceB = newIdentity();
  const std::string grant = grantFor(key, deviceA);
  const Uuid otherID = randomId();
  auto upper = [](std::string text) {
    // toupper is undefined for negative values, hence the cast through unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  // A well-formed key that was not used for sealing. It passes the shape checks, and the failure
  // appears only when the key derived from it does not authenticate the sealed bytes.
  const std::string otherEphemeral = common::base64_encode(newIdentity().publicKey());

  struct Case {
    const char* name;
    std::string grant;
    // Points at deviceA or deviceB above, which outlive the table.
    const VaultRecipientIdentity* device;
    Uuid vault;
    Uuid keyID;
    VaultCryptoError error;
  };
  // Length decides between two errors: a 31-byte ephemeral key or 59 sealed bytes count as
  // malformed, while 32 zero bytes or 60 wrong sealed bytes pass that check and end as an
  // authentication failure. The upper-case fingerprint shows that recipients are compared
  // case-sensitively. The oversized case pads with spaces, which JSON permits after a value, to
  // exactly 4097 bytes, so size alone is the reason for refusal.
  const Case cases[] = {
      {"another device", grant, &deviceB, key.vaultID(), key.keyID(), VaultCryptoError::wrongKeyRecipient},
      {"recipient in upper case", withMember(grant, "recipient", upper(deviceA.publicKeyFingerprint())), &deviceA,
       key.vaultID(), key.keyID(), VaultCryptoError::wrongKeyRecipient},
      // The permission is checked before the vault.
      {"edited permission", withMember(grant, "permission", "read-write"), &deviceA, otherID, key.keyID(),
       VaultCryptoError::invalidEncryptedVault},
      {"wrong vault", grant, &deviceA, otherID, key.keyID(), VaultCryptoError::wrongVault},
      {"wrong key", grant, &deviceA, key.vaultID(), otherID, VaultCryptoError::wrongVaultKey},
      {"other format", withMember(grant, "format", "Tallowmere.VaultSnapshot"), &deviceA, key.vaultID(), key.keyID(),
       VaultCryptoError::invalidEncryptedVault},
      {"version 2", withMember(grant, "version", 2), &deviceA, key.vaultID(), key.keyID(),
       VaultCryptoError::invalidEncryptedVault},
      {"replaced ephemeral key", withMember(grant, "ephemeralPublicKey", otherEphemeral), &deviceA, key.vaultID(),
       key.keyID(), VaultCryptoError::vaultAuthenticationFailed},
      {"small-order ephemeral key", withMember(grant, "ephemeralPublicKey", common::base64_encode(std::string(32, '\0'))),
       &deviceA, key.vaultID(), key.keyID(), VaultCryptoError::vaultAuthenticationFailed},
      {"short ephemeral key", withMember(grant, "ephemeralPublicKey", common::base64_encode(std::string(31, 'e'))),
       &deviceA, key.vaultID(), key.keyID(), VaultCryptoError::invalidEncryptedVault},
      {"short sealed", withMember(grant, "sealed", common::base64_encode(std::string(59, 's'))), &deviceA,
       key.vaultID(), key.keyID(), VaultCryptoError::invalidEncryptedVault},
      {"changed sealed", withMember(grant, "sealed", common::base64_encode(std::string(60, 's'))), &deviceA,
       key.vaultID(), key.keyID(), VaultCryptoError::vaultAuthenticationFailed},
      {"extra member", withMember(grant, "note", "x"), &deviceA, key.vaultID(), key.keyID(),
       VaultCryptoError::invalidEncryptedVault},
      {"too large", grant + std::string(4097 - grant.size(), ' '), &deviceA, key.vaultID(), key.keyID(),
       VaultCryptoError::encryptedVaultTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.device->acceptReadAccess(c.grant, c.vault, c.keyID);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(KeyGrant, GrantingRefusesUnusableRecipientKeys) {
  const VaultKeyMaterial key = newKey();
  const std::string good = newIdentity().publicKey();
  // The lengths are 33, 31, 0 and 32. The last has the right length but is the small-order point
  // zero, so it is refused at the agreement; granting reports it as invalid, whereas accepting an
  // envelope with such an ephemeral key reports an authentication failure.
  for (const std::string& publicKey : {good + "x", good.substr(1), std::string(), std::string(32, '\0')}) {
    // The size is enough to identify the case, as all four differ, and keeps raw bytes out of the
    // trace.
    SCOPED_TRACE(publicKey.size());
    EXPECT_EQ(key.grantReadAccess(publicKey).error(), VaultCryptoError::invalidEncryptedVault);
  }
}

TEST(RecipientIdentity, StorageFormRebuildsTheSameIdentity) {
  const VaultRecipientIdentity identity = newIdentity();
  EXPECT_EQ(identity.publicKey().size(), 32u);
  EXPECT_EQ(identity.publicKeyFingerprint(), fingerprint(identity.publicKey()));
  // Only the private key is stored; the public key and its fingerprint are derived from it again,
  // so comparing public keys proves that the round trip worked.
  auto rebuilt = VaultRecipientIdentity::privateKeyFromSecureStorage(identity.privateKeyForSecureStorage().view());
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->publicKey(), identity.publicKey());
  EXPECT_EQ(VaultRecipientIdentity::privateKeyFromSecureStorage(std::string(31, 'p')).error(),
            VaultCryptoError::invalidEncryptedVault);
  EXPECT_EQ(VaultRecipientIdentity::privateKeyFromSecureStorage(std::string(33, 'p')).error(),
            VaultCryptoError::invalidEncryptedVault);
  std::ostringstream out;
  out << identity;
  // Streaming an identity must not reveal its key, since test messages and logs print objects this
  // way.
  EXPECT_EQ(out.str(), "VaultRecipientIdentity(<redacted>)");
}

}  // namespace
}  // namespace tallowmere::icloud
