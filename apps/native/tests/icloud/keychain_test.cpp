// The keychain logic (identity on first use, saving that never replaces,
// loading, retiring) over the in-memory store.
#include <gtest/gtest.h>

#include "icloud/keychain.hpp"
#include "memory_secret_storage.hpp"
#include "test_support.hpp"

namespace tallowmere::icloud {
namespace {

using testing::MemorySecretStorage;
using testing::newKey;
using testing::uuid;

// Tests how the keychain maps users, vaults and keys to named items in a secret store, and how it
// reacts to what it finds there. The keychain and the tests share one in-memory store, so a test
// can plant or inspect raw items behind the keychain's back. Vault keys are stored as
// recovery-code text and recipient identities as raw private keys, each under an account name that
// starts with the user id. Errors can come from the store or from decoding a stored item, and the
// tests compare against both kinds.
const Uuid kUser = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const Uuid kOtherUser = uuid("12345678-9abc-4def-8123-456789abcdef");

// The storage must be declared before the keychain, because members are initialised in declaration
// order and the keychain is built from it. GoogleTest makes a new fixture for each test, so no
// items carry over.
struct KeychainTest : ::testing::Test {
  std::shared_ptr<MemorySecretStorage> storage = std::make_shared<MemorySecretStorage>();
  VaultKeychain keychain{kUser, storage};
};

// The ids are given in upper case so that the lowering is visible. An account that kept the
// caller's spelling could miss an item saved under the other one.
TEST_F(KeychainTest, AccountsUseLowerCaseIds) {
  const Uuid vault = uuid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
  const Uuid key = uuid("11111111-2222-4333-8444-55555555555A");
  const std::string account = keychain.keyAccount(vault, key);
  EXPECT_EQ(account,
            "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee/vault/0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9/"
            "11111111-2222-4333-8444-55555555555a");
  // Three ids of 36 characters, plus 7 for "/vault/" and 1 for the last slash: 108 + 8 = 116.
  EXPECT_EQ(account.size(), 116u);
  EXPECT_EQ(keychain.recipientAccount(), "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee/recipient");
}

TEST_F(KeychainTest, RecipientIdentityIsCreatedOnceAndKept) {
  auto first = keychain.recipientIdentity();
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(storage->items.size(), 1u);
  EXPECT_EQ(storage->items.at(keychain.recipientAccount()).size(), 32u);
  auto second = keychain.recipientIdentity();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->publicKey(), first->publicKey());
  EXPECT_EQ(storage->items.size(), 1u);
}

// Simulates another process storing its identity while this one is creating its own. The caller
// must get the stored identity, because grants made to a discarded one could not be opened later.
TEST_F(KeychainTest, RecipientIdentityRaceUsesTheIdentityStoredFirst) {
  auto winner = VaultRecipientIdentity::generate();
  ASSERT_TRUE(winner);
  const std::string stored(winner->privateKeyForSecureStorage().view());
  // The hook fills the very account about to be written, so the add meets an existing item.
  // emplace leaves an item that is already there unchanged.
  storage->beforeAdd = [&](std::string_view account) { storage->items.emplace(std::string(account), stored); };
  auto identity = keychain.recipientIdentity();
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(identity->publicKey(), winner->publicKey());
  EXPECT_EQ(storage->items.at(keychain.recipientAccount()), stored);
}

TEST_F(KeychainTest, RecipientIdentityErrors) {
  // A stored value that is no private key.
  storage->items[keychain.recipientAccount()] = "short";
  // A damaged identity is reported rather than replaced by a new one, which would lose access to
  // the grants made to the old key.
  EXPECT_EQ(keychain.recipientIdentity().error(), VaultCryptoError::invalidEncryptedVault);
  // A store that reports a competing item which then cannot be read.
  struct ConflictThenEmpty final : VaultSecretStorage {
    std::expected<std::optional<SecretBytes>, VaultKeychainError> read(std::string_view) override {
      // An empty optional inside a successful result means there is no such item, which differs
      // from a failed read.
      return std::optional<SecretBytes>();
    }
    std::expected<void, VaultKeychainError> add(std::string_view, std::string_view) override {
      return std::unexpected(VaultKeychainError::conflict);
    }
    std::expected<void, VaultKeychainError> remove(std::string_view) override { return {}; }
  };
  VaultKeychain racing(kUser, std::make_shared<ConflictThenEmpty>());
  // The read finds nothing, the add reports a conflict and reading again still finds nothing. The
  // call must end with an error here instead of trying forever or returning an identity that was
  // not stored.
  EXPECT_EQ(racing.recipientIdentity().error(), VaultKeychainError::itemMissing);
}

TEST_F(KeychainTest, SavingTheSameKeyTwiceSucceedsAnotherKeyConflicts) {
  const VaultKeyMaterial key = newKey();
  ASSERT_TRUE(keychain.save(key));
  const std::string account = keychain.keyAccount(key.vaultID(), key.keyID());
  const std::string storedCode = storage->items.at(account);
  EXPECT_EQ(storedCode, key.recoveryCode().view());

  // A clone is a separate object with the same key, so this succeeds only if saving compares
  // contents with the stored item.
  EXPECT_TRUE(keychain.save(key.clone()));

  // Same vault and key ids but other key bytes, so it maps to the same account. Overwriting there
  // would destroy the key that opens existing data.
  auto impostor = VaultKeyMaterial::fromKeyBytes(key.vaultID(), key.keyID(), SecretBytes(std::string(32, 'i')));
  ASSERT_TRUE(impostor);
  EXPECT_EQ(keychain.save(*impostor).error(), VaultKeychainError::conflict);
  EXPECT_EQ(storage->items.at(account), storedCode);
  auto loaded = keychain.load(key.vaultID(), key.keyID());
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->sameKey(key));
}

// Covers bytes that are not text, text that is not a recovery code, and a valid code for another
// key. Saving treats each as a conflict and leaves the item as it was, even when it cannot be
// read.
TEST_F(KeychainTest, SaveConflictsWithUnreadableOrForeignItems) {
  const VaultKeyMaterial key = newKey();
  const std::string account = keychain.keyAccount(key.vaultID(), key.keyID());
  for (const std::string& stored : {std::string("\xff\xfe"), std::string("TVRC1.garbage"),
                                    std::string(newKey().recoveryCode().view())}) {
    storage->items[account] = stored;
    EXPECT_EQ(keychain.save(key).error(), VaultKeychainError::conflict);
    EXPECT_EQ(storage->items.at(account), stored);
  }
}

TEST_F(KeychainTest, LoadErrors) {
  const VaultKeyMaterial key = newKey();
  EXPECT_EQ(keychain.load(key.vaultID(), key.keyID()).error(), VaultKeychainError::itemMissing);

  // The item under this key id holds the code of another key id.
  const std::string account = keychain.keyAccount(key.vaultID(), key.keyID());
  // The rotated key's code is valid, so decoding succeeds and the error comes from comparing its
  // key id with the one asked for.
  auto sibling = key.rotated();
  ASSERT_TRUE(sibling);
  storage->items[account] = std::string(sibling->recoveryCode().view());
  EXPECT_EQ(keychain.load(key.vaultID(), key.keyID()).error(), VaultCryptoError::wrongVaultKey);

  // 0xc3 starts a two-byte sequence, but 0x28 cannot continue it. Loading reports this like an
  // absent item, while text that fails to decode, as below, gives a crypto error.
  storage->items[account] = "\xc3\x28";  // not UTF-8
  EXPECT_EQ(keychain.load(key.vaultID(), key.keyID()).error(), VaultKeychainError::itemMissing);
  storage->items[account] = "TVRC1.";  // text, but no code
  EXPECT_EQ(keychain.load(key.vaultID(), key.keyID()).error(), VaultCryptoError::invalidEncryptedVault);
}

TEST_F(KeychainTest, RetireRemovesAndToleratesMissingItems) {
  const VaultKeyMaterial key = newKey();
  // Nothing has been saved yet; retiring is idempotent, so a caller can repeat it after an
  // interrupted attempt.
  EXPECT_TRUE(keychain.retire(key.vaultID(), key.keyID()));
  ASSERT_TRUE(keychain.save(key));
  EXPECT_TRUE(keychain.retire(key.vaultID(), key.keyID()));
  EXPECT_EQ(keychain.load(key.vaultID(), key.keyID()).error(), VaultKeychainError::itemMissing);
}

// Both users save the same key in the same store. Only the user id at the front of the account
// keeps the items apart, so one user retiring the key must leave the other's copy loadable.
TEST_F(KeychainTest, UsersNeverShareItems) {
  const VaultKeyMaterial key = newKey();
  VaultKeychain other(kOtherUser, storage);
  ASSERT_TRUE(keychain.save(key));
  ASSERT_TRUE(other.save(key));
  EXPECT_EQ(storage->items.size(), 2u);
  EXPECT_TRUE(storage->items.contains(keychain.keyAccount(key.vaultID(), key.keyID())));
  EXPECT_TRUE(storage->items.contains(other.keyAccount(key.vaultID(), key.keyID())));
  ASSERT_TRUE(other.retire(key.vaultID(), key.keyID()));
  EXPECT_TRUE(keychain.load(key.vaultID(), key.keyID()));
}

TEST_F(KeychainTest, UnavailableStoreFailsEveryOperation) {
  const VaultKeyMaterial key = newKey();
  // Saved while the store still works, so the failures of load and retire below cannot be put down
  // to a missing item.
  ASSERT_TRUE(keychain.save(key));
  storage->unavailable = true;
  // An unavailable store must not be taken for an empty one: recipientIdentity would then go on to
  // create a second identity.
  EXPECT_EQ(keychain.recipientIdentity().error(), VaultKeychainError::unavailable);
  EXPECT_EQ(keychain.save(key).error(), VaultKeychainError::unavailable);
  EXPECT_EQ(keychain.load(key.vaultID(), key.keyID()).error(), VaultKeychainError::unavailable);
  EXPECT_EQ(keychain.retire(key.vaultID(), key.keyID()).error(), VaultKeychainError::unavailable);
}

}  // namespace
}  // namespace tallowmere::icloud
