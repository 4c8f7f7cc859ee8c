// The key store on a real Secret Service (gnome-keyring on a private bus).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "icloud/keychain.hpp"
#include "keyring_session.hpp"
#include "test_support.hpp"

namespace tallowmere::icloud {
namespace {

using testing::KeyringSession;
using testing::uuid;

// Runs the system secret storage, and the vault keychain above it, against a live Secret Service
// rather than a double. The suite starts one keyring session that its tests share, and each test
// works under a random user, so stored items never collide. Tests store through the storage or the
// keychain and read back through readText(), while addDuplicate() goes straight to libsecret to
// plant items the storage did not make. The lock state of the default collection is shared as
// well: a test begins with it unlocked, and TearDown() restores that.
struct SecretServiceStorage : ::testing::Test {
  static void SetUpTestSuite() { KeyringSession::start(); }
  static void TearDownTestSuite() { KeyringSession::stop(); }

  void SetUp() override {
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so a keyring left locked
    // shows up here and not as a row of odd errors.
    ASSERT_FALSE(KeyringSession::start().defaultCollectionLocked());
    // Accounts of their own per test: the collection lives as long as the process.
    user = *Uuid::random();
  }
  void TearDown() override {
    // An ASSERT that fails while the collection is locked leaves the test before its own unlock;
    // without this the next SetUp() would fail too.
    if (KeyringSession::start().defaultCollectionLocked()) KeyringSession::start().unlockDefaultCollection();
  }

  // The user prefix keeps apart short names that several tests use, such as "item".
  std::string account(std::string_view name) const { return user.lower() + "/" + std::string(name); }

  std::string readText(std::string_view name) {
    auto value = storage->read(account(name));
    EXPECT_TRUE(value);
    if (!value || !*value) return "<none>";
    return std::string((*value)->view());
  }

  // An item made the way another client of the service could make it: the
  // Secret Service keeps it beside an existing one with the same attributes.
  void addDuplicate(std::string_view name, std::string_view value) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    // The table is made without destroy functions, so it only borrows its strings; accountText has
    // to live until the item has been created.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const std::string accountText = account(name);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kVaultKeychainService.data()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(accountText.c_str()));
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    // Without the replace flag the service adds a second item instead of overwriting the one with
    // equal attributes.
    SecretItem* item = secret_item_create_sync(collection, nullptr, attributes, "other client", secret,
                                               SECRET_ITEM_CREATE_NONE, nullptr, &error);
    EXPECT_NE(item, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    // EXPECT_NE lets the function go on with a null item, which must not reach g_object_unref.
    if (item) g_object_unref(item);
    secret_value_unref(secret);
    g_hash_table_unref(attributes);
    g_object_unref(collection);
    g_object_unref(service);
  }

  std::shared_ptr<SystemVaultSecretStorage> storage = SystemVaultSecretStorage::shared();
  Uuid user;
};

TEST_F(SecretServiceStorage, AddNeverReplacesAndRemoveToleratesMissingItems) {
  // The length is given because the first byte is zero: 3 escaped bytes, a blank and 6 letters
  // make 10. Without it the string would end up empty.
  const std::string binary("\x00\x01\xff secret", 10);
  EXPECT_EQ(readText("item"), "<none>");
  ASSERT_TRUE(storage->add(account("item"), binary));
  EXPECT_EQ(readText("item"), binary);

  EXPECT_EQ(storage->add(account("item"), "another value").error(), VaultKeychainError::conflict);
  EXPECT_EQ(readText("item"), binary);

  EXPECT_TRUE(storage->remove(account("item")));
  EXPECT_EQ(readText("item"), "<none>");
  EXPECT_TRUE(storage->remove(account("item")));
}

TEST_F(SecretServiceStorage, ItemsOfAnotherClientCountAsExisting) {
  addDuplicate("shared", "first");
  EXPECT_EQ(storage->add(account("shared"), "mine").error(), VaultKeychainError::conflict);
  // With two items under one account the oldest is the one that counts.
  addDuplicate("shared", "second");
  EXPECT_EQ(readText("shared"), "first");
  // Both items must go: if only the oldest were removed, the next read would give "second".
  EXPECT_TRUE(storage->remove(account("shared")));
  EXPECT_EQ(readText("shared"), "<none>");
}

TEST_F(SecretServiceStorage, VaultKeychainOnTheSecretService) {
  VaultKeychain keychain(user);
  auto key = VaultKeyMaterial::generate(*Uuid::random());
  ASSERT_TRUE(key);
  ASSERT_TRUE(keychain.save(*key));
  // Saving the same key again succeeds; only different bytes under the same IDs are a conflict, as
  // the next key shows.
  EXPECT_TRUE(keychain.save(key->clone()));
  auto impostor = VaultKeyMaterial::fromKeyBytes(key->vaultID(), key->keyID(), SecretBytes(std::string(32, 'i')));
  ASSERT_TRUE(impostor);
  EXPECT_EQ(keychain.save(*impostor).error(), VaultKeychainError::conflict);

  auto loaded = keychain.load(key->vaultID(), key->keyID());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded->sameKey(*key));

  auto identity = keychain.recipientIdentity();
  ASSERT_TRUE(identity) << identity.error();
  // A second keychain object for the same user must find the stored identity and not make a new
  // one.
  auto again = VaultKeychain(user).recipientIdentity();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->publicKey(), identity->publicKey());

  ASSERT_TRUE(keychain.retire(key->vaultID(), key->keyID()));
  EXPECT_EQ(keychain.load(key->vaultID(), key->keyID()).error(), VaultKeychainError::itemMissing);
}

TEST_F(SecretServiceStorage, LockedKeyringAnswersUnavailableWithoutPrompting) {
  VaultKeychain keychain(user);
  auto key = VaultKeyMaterial::generate(*Uuid::random());
  ASSERT_TRUE(key);
  ASSERT_TRUE(keychain.save(*key));
  ASSERT_TRUE(storage->add(account("item"), "value"));

  // What the test needs stored has to be saved before this point, since adding fails once the
  // collection is locked.
  KeyringSession::start().lockDefaultCollection();
  ASSERT_TRUE(KeyringSession::start().defaultCollectionLocked());

  EXPECT_EQ(storage->read(account("item")).error(), VaultKeychainError::unavailable);
  EXPECT_EQ(storage->add(account("new"), "value").error(), VaultKeychainError::unavailable);
  EXPECT_EQ(storage->remove(account("item")).error(), VaultKeychainError::unavailable);
  EXPECT_EQ(keychain.load(key->vaultID(), key->keyID()).error(), VaultKeychainError::unavailable);
  EXPECT_EQ(keychain.save(*key).error(), VaultKeychainError::unavailable);
  // No identity has been asked for under this user yet, and still the answer is an error and not a
  // fresh identity.
  EXPECT_EQ(keychain.recipientIdentity().error(), VaultKeychainError::unavailable);
  EXPECT_EQ(keychain.retire(key->vaultID(), key->keyID()).error(), VaultKeychainError::unavailable);
  // An item that was never stored may as well be locked away: no "missing".
  const VaultKeyMaterial unsaved = testing::newKey();
  EXPECT_EQ(storage->read(account("never")).error(), VaultKeychainError::unavailable);
  EXPECT_EQ(keychain.load(unsaved.vaultID(), unsaved.keyID()).error(), VaultKeychainError::unavailable);
  EXPECT_EQ(keychain.retire(unsaved.vaultID(), unsaved.keyID()).error(), VaultKeychainError::unavailable);
  // Nothing asked for the password: the collection is still locked.
  EXPECT_TRUE(KeyringSession::start().defaultCollectionLocked());

  // Once unlocked, everything is where it was.
  KeyringSession::start().unlockDefaultCollection();
  EXPECT_EQ(readText("item"), "value");
  // The add refused while locked was not kept for later.
  EXPECT_EQ(readText("new"), "<none>");
  EXPECT_TRUE(keychain.load(key->vaultID(), key->keyID()));
}

}  // namespace
}  // namespace tallowmere::icloud
