// Vault keys and snapshot sealing, against the independent implementation's
// vectors and on their own.
#include <gtest/gtest.h>

#include <sstream>

#include "common/base64.hpp"
#include "icloud/envelope.hpp"
#include "icloud/vault_key.hpp"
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

// The key is moved out of the result into the caller. This function returns a value, so it has to
// use EXPECT; gtest's ASSERT macros need a void function.
VaultKeyMaterial vectorKey(const nlohmann::json& v) {
  auto key = VaultKeyMaterial::fromKeyBytes(uuid(v["vaultID"].get<std::string>()), uuid(v["keyID"].get<std::string>()),
                                            secret_from_hex(v["key"].get<std::string>()));
  EXPECT_TRUE(key);
  return std::move(*key);
}

// A failed seal yields the empty string, so the calling test goes on and fails at its own checks
// instead of reading an absent value.
std::string seal(const VaultKeyMaterial& key, std::string_view plaintext, std::int64_t revision) {
  auto envelope = key.sealSnapshot(plaintext, revision);
  EXPECT_TRUE(envelope) << envelope.error();
  return envelope.value_or("");
}

// Comparing the constants by themselves shows a changed label or prefix as such, not merely as an
// envelope that no longer opens.
TEST(VaultKeyVectors, PinTheDeploymentConstants) {
  EXPECT_EQ(kVaultDomainLabel, vectors()["domainLabel"].get<std::string>());
  EXPECT_EQ(kGrantKeyWrapSalt, vectors()["grantSalt"].get<std::string>());
  EXPECT_EQ(kRecoveryCodePrefix, vectors()["recoveryPrefix"].get<std::string>());
}

// Both directions are needed: opening the vector's envelope proves we can read it, and sealing the
// same input again proves our output has the same bytes.
TEST(VaultKeyVectors, SnapshotsSealedElsewhereOpenHereAndOursAreByteIdentical) {
  for (const auto& v : vectors()["snapshots"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    const VaultKeyMaterial key = vectorKey(v);
    const auto revision = v["revision"].get<std::int64_t>();
    const auto plaintext = common::base64_decode(v["plaintext"].get<std::string>());
    ASSERT_TRUE(plaintext);

    // The context is checked ahead of the sealed box, so that a difference in this text is seen on
    // its own and not just as a failed authentication. The revision enters it as decimal text.
    EXPECT_EQ(context(kSnapshotPurpose, key.vaultID(), key.keyID(), {std::to_string(revision)}),
              v["context"].get<std::string>());

    auto opened = key.openSnapshot(v["envelope"].get<std::string>(), revision);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, *plaintext);

    // The nonce has to come from the vector, because sealSnapshot gives a different box on each of
    // two calls with the same input. Comparing whole envelopes also pins the order and spelling of
    // the JSON members.
    auto ours = detail::sealSnapshotWithNonce(key, *plaintext, revision, from_hex(v["nonce"].get<std::string>()));
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(*ours, v["envelope"].get<std::string>());
  }
}

TEST(VaultKey, SealingTwiceGivesDifferentBoxesThatBothOpen) {
  const VaultKeyMaterial key = newKey(randomId());
  const std::string first = seal(key, "{\"a\":1}", 3);
  const std::string second = seal(key, "{\"a\":1}", 3);
  // Key, plaintext and revision are equal, so the difference lies in what sealing adds by itself.
  EXPECT_NE(nlohmann::json::parse(first)["sealed"], nlohmann::json::parse(second)["sealed"]);
  EXPECT_EQ(key.openSnapshot(first, 3).value_or("?"), "{\"a\":1}");
  EXPECT_EQ(key.openSnapshot(second, 3).value_or("?"), "{\"a\":1}");
}

// With no plaintext, all 28 bytes are overhead. An empty result must also stay distinct from a
// failed opening, hence the check of `opened` before its content.
TEST(VaultKey, EmptyPlaintextSealsTo28Bytes) {
  const VaultKeyMaterial key = newKey(randomId());
  const std::string envelope = seal(key, "", 1);
  auto checked = validatedSnapshotEnvelope(envelope, key.vaultID(), 1);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->sealed.size(), 28u);
  auto opened = key.openSnapshot(envelope, 1);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

// The maximum is inclusive: exactly maximumPlaintextBytes seals and opens again, one byte more is
// refused.
TEST(VaultKey, SealingLimits) {
  const VaultKeyMaterial key = newKey(randomId());
  const std::string largest(VaultKeyMaterial::maximumPlaintextBytes, 'x');
  const std::string tooLarge(VaultKeyMaterial::maximumPlaintextBytes + 1, 'x');
  // The size is looked at before the revision.
  EXPECT_EQ(key.sealSnapshot(tooLarge, 0).error(), VaultCryptoError::encryptedVaultTooLarge);
  // Revisions start at 1; zero is refused just like a negative number.
  EXPECT_EQ(key.sealSnapshot("{}", 0).error(), VaultCryptoError::invalidEncryptedVault);
  EXPECT_EQ(key.sealSnapshot("{}", -7).error(), VaultCryptoError::invalidEncryptedVault);

  // The envelope is longer than its plaintext, so opening must not hold the envelope text to the
  // plaintext limit.
  const std::string envelope = seal(key, largest, 2);
  auto opened = key.openSnapshot(envelope, 2);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), largest.size());
}

// Each mismatch between the clear fields and what the caller expects has its own error.
// Authentication fails when those fields agree but the box was sealed under other values.
TEST(VaultKey, OpeningErrors) {
  const Uuid vaultID = randomId();
  const VaultKeyMaterial key = newKey(vaultID);
  const std::string envelope = seal(key, "{\"doc\":true}", 5);

  EXPECT_EQ(key.openSnapshot(envelope, 6).error(), VaultCryptoError::wrongVaultRevision);

  // rotated() keeps the vault id and changes the key id, so the vault matches here and the key is
  // what gets reported.
  auto otherKey = key.rotated();
  ASSERT_TRUE(otherKey);
  EXPECT_EQ(otherKey->vaultID(), vaultID);
  EXPECT_NE(otherKey->keyID(), key.keyID());
  EXPECT_EQ(otherKey->openSnapshot(envelope, 5).error(), VaultCryptoError::wrongVaultKey);

  const VaultKeyMaterial otherVault = newKey(randomId());
  EXPECT_EQ(otherVault.openSnapshot(envelope, 5).error(), VaultCryptoError::wrongVault);

  // The clear fields are bound by the associated data.
  EXPECT_EQ(key.openSnapshot(withMember(envelope, "revision", 6), 6).error(),
            VaultCryptoError::vaultAuthenticationFailed);
  // Another key of the same vault with the key id rewritten to match.
  const std::string foreign = seal(*otherKey, "{\"doc\":true}", 5);
  EXPECT_EQ(key.openSnapshot(withMember(foreign, "keyID", key.keyID().upper()), 5).error(),
            VaultCryptoError::vaultAuthenticationFailed);
}

// Ids are compared as values, not as text. The box still authenticates because context() writes
// ids in lower case whatever spelling they came in.
TEST(VaultKey, LowerCaseIdsInTheEnvelopeOpen) {
  const VaultKeyMaterial key = newKey(randomId());
  std::string envelope = seal(key, "x", 9);
  envelope = withMember(envelope, "vaultID", key.vaultID().lower());
  envelope = withMember(envelope, "keyID", key.keyID().lower());
  EXPECT_EQ(key.openSnapshot(envelope, 9).value_or("?"), "x");
}

TEST(VaultKey, RotatedLeavesTheOriginalAndMakesANewKey) {
  const VaultKeyMaterial key = newKey(randomId());
  // The clone is taken before rotating, so comparing it with `key` afterwards shows that rotated()
  // left the original as it was.
  const VaultKeyMaterial copy = key.clone();
  auto next = key.rotated();
  ASSERT_TRUE(next);
  EXPECT_TRUE(copy.sameKey(key));
  EXPECT_FALSE(next->sameKey(key));
  // Same ids, other bytes: not the same key.
  auto forged = VaultKeyMaterial::fromKeyBytes(key.vaultID(), key.keyID(), SecretBytes(std::string(32, 'k')));
  ASSERT_TRUE(forged);
  // sameKey has to look at the key bytes too, since matching ids alone would accept this one.
  EXPECT_FALSE(forged->sameKey(key));
  EXPECT_EQ(VaultKeyMaterial::fromKeyBytes(key.vaultID(), key.keyID(), SecretBytes(std::string(31, 'k'))).error(),
            VaultCryptoError::invalidEncryptedVault);
}

// The context is the label, the purpose, both ids and then the extra fields, joined by line feeds
// with none at the end. Ids are lowered: 0A1B2C3D becomes 0a1b2c3d. The fingerprints are the
// well-known SHA-256 digests of the empty string and of "abc", in lower-case hex.
TEST(VaultKey, ContextAndFingerprint) {
  const Uuid vaultID = uuid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
  const Uuid keyID = uuid("11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(context("read-only-key-grant", vaultID, keyID, {"ab", "read-only", "Zm9v"}),
            "Tallowmere-Vault-AD1\nread-only-key-grant\n0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9\n"
            "11111111-2222-4333-8444-555555555555\nab\nread-only\nZm9v");
  EXPECT_EQ(fingerprint(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(fingerprint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// gtest and log statements print through this operator, so its text must not depend on the key.
TEST(VaultKey, DescriptionNeverShowsTheKey) {
  const VaultKeyMaterial key = newKey(randomId());
  std::ostringstream out;
  out << key;
  EXPECT_EQ(out.str(), "VaultKeyMaterial(<redacted>)");
}

}  // namespace
}  // namespace tallowmere::icloud
