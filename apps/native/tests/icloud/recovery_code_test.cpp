// Recovery codes.
#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "icloud/vault_key.hpp"
#include "test_support.hpp"

namespace tallowmere::icloud {
namespace {

using testing::secret_from_hex;
using testing::uuid;
using testing::vectors;

// These two ids are also spelled out in document() and must stay equal to them; otherwise the
// malformed codes would fail on their ids instead.
const Uuid kVault = uuid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
const Uuid kKey = uuid("11111111-2222-4333-8444-555555555555");

// A code around any recovery document, the way the writer encodes it.
std::string codeAround(std::string_view document) {
  return "TVRC1." + common::base64url_encode(document);
}

// Writes the JSON by hand, so that a test can give it a key of the wrong length or another
// version, which the real writer would not produce.
std::string document(std::string_view keyBase64, int version = 1) {
  return R"({"version":)" + std::to_string(version) +
         R"(,"vaultID":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","keyID":"11111111-2222-4333-8444-555555555555",)"
         R"("key":")" +
         std::string(keyBase64) + R"("})";
}

// Checks both directions against the stored vectors: the given code yields the expected key, and
// that key's own code equals the given one byte for byte.
TEST(RecoveryCodeVectors, CodesMadeElsewhereRecoverHereAndOursAreIdentical) {
  for (const auto& v : vectors()["recoveries"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    const Uuid vaultID = uuid(v["vaultID"].get<std::string>());
    const Uuid keyID = uuid(v["keyID"].get<std::string>());
    auto expected = VaultKeyMaterial::fromKeyBytes(vaultID, keyID, secret_from_hex(v["key"].get<std::string>()));
    ASSERT_TRUE(expected);
    auto recovered = VaultKeyMaterial::recover(v["code"].get<std::string>(), vaultID, keyID);
    ASSERT_TRUE(recovered) << recovered.error();
    EXPECT_TRUE(recovered->sameKey(*expected));
    EXPECT_EQ(expected->recoveryCode().view(), v["code"].get<std::string>());
  }
}

TEST(RecoveryCode, RoundTripAndIds) {
  auto key = VaultKeyMaterial::generate(kVault);
  ASSERT_TRUE(key);
  const SecretBytes code = key->recoveryCode();
  EXPECT_TRUE(code.view().starts_with("TVRC1."));
  auto back = VaultKeyMaterial::recover(code.view(), key->vaultID(), key->keyID());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->sameKey(*key));
  // Any valid id other than the right one will do, so kKey stands in as a foreign vault here, and
  // as a foreign key id below.
  EXPECT_EQ(VaultKeyMaterial::recover(code.view(), kKey, key->keyID()).error(), VaultCryptoError::wrongVault);
  EXPECT_EQ(VaultKeyMaterial::recover(code.view(), key->vaultID(), kKey).error(), VaultCryptoError::wrongVaultKey);
}

TEST(RecoveryCode, MalformedCodes) {
  const std::string key32 = common::base64_encode(std::string(32, 'k'));
  const std::string good = codeAround(document(key32));
  // The unchanged code must be accepted first; otherwise the refusals below would prove nothing
  // about the changes made to it.
  ASSERT_TRUE(VaultKeyMaterial::recover(good, kVault, kKey));

  std::string lowerPrefix = good;
  // Changes the four letters and keeps "1.", so letter case is the sole difference.
  lowerPrefix.replace(0, 4, "tvrc");
  // Five characters are one group of four and one left over, whose 6 bits cannot fill a byte.
  std::string bodyRemainderOne = "TVRC1.AAAAA";
  // Each code is tried with the right ids. The long one is 6 + 507 = 513 bytes, and 507 leaves 3
  // after groups of four, so its body length is not itself impossible. The standard-alphabet case
  // swaps the body's first two characters for "+/", keeping the length, and the extra member goes
  // in right after the opening brace.
  const struct {
    const char* name;
    std::string code;
  } cases[] = {
      {"padding appended", codeAround(document(key32)) + "=="},
      {"trailing line break", good + "\n"},
      {"lower-case prefix", lowerPrefix},
      {"prefix alone", "TVRC1."},
      {"no prefix", good.substr(6)},
      {"513 bytes", "TVRC1." + std::string(507, 'A')},
      {"standard alphabet", "TVRC1.+/" + good.substr(8)},
      {"body length leaves 1", bodyRemainderOne},
      {"31-byte key", codeAround(document(common::base64_encode(std::string(31, 'k'))))},
      {"version 2", codeAround(document(key32, 2))},
      {"extra member", codeAround(std::string(document(key32)).insert(1, R"("note":1,)"))},
      {"not JSON", codeAround("recovery")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = VaultKeyMaterial::recover(c.code, kVault, kKey);
    // Stops the test if a code is accepted, since error() may not be called on a result that holds
    // a value.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), VaultCryptoError::invalidEncryptedVault);
  }
  // The key length is looked at only after the ids matched.
  EXPECT_EQ(VaultKeyMaterial::recover(codeAround(document(common::base64_encode(std::string(31, 'k')))),
                                      *Uuid::random(), kKey)
                .error(),
            VaultCryptoError::wrongVault);
}

}  // namespace
}  // namespace tallowmere::icloud
