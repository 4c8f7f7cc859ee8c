// The crypto operations over an in-memory key store: which keys each
// operation needs and in what order it looks, the ciphertext limits and the
// document check.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "icloud/crypto_bridge.hpp"
#include "memory_scan.hpp"
#include "memory_secret_storage.hpp"
#include "test_support.hpp"

namespace tallowmere::icloud {
namespace {

using common::Json;
using testing::MemorySecretStorage;

// Sends JSON requests through VaultNativeRequest::decode into VaultCryptoBridge::execute and
// checks the answer or the error code. The fixture gives each test its own in-memory store, so a
// key exists only after createKey has run, and later requests name it by the id that call
// returned. Sealed text from one request is the input of a later open request under the same
// vault, key and revision.
const Uuid kUser = testing::uuid("5d1b8a0c-7e3f-4a29-9b6d-0c1e2f3a4b5c");
const std::string kVault = "A1B2C3D4-E5F6-4789-8ABC-DEF012345678";
const std::string kUnstoredKey = "99999999-8888-4777-8666-555555555555";

struct CryptoBridge : ::testing::Test {
  // Shared with the keychain inside the bridge, so a test can count the stored items from outside.
  // It must stay declared before bridge: members are initialised in declaration order, and bridge
  // is built from it.
  std::shared_ptr<MemorySecretStorage> storage = std::make_shared<MemorySecretStorage>();
  VaultCryptoBridge bridge{VaultKeychain(kUser, storage)};

  std::expected<Json, TransportError> run(Json fields) {
    fields["version"] = 1;
    auto request = VaultNativeRequest::decode(fields.dump());
    // EXPECT and not ASSERT, because a fatal assertion returns void and cannot stand in a function
    // with a result. The next line therefore has to leave before the request is dereferenced.
    EXPECT_TRUE(request);
    if (!request) return std::unexpected(TransportError(JsonDecodingError{}));
    return bridge.execute(*request);
  }

  std::string code(Json fields) {
    auto result = run(std::move(fields));
    return result ? "ok" : std::string(result.error().code());
  }

  // Without a keyID the operation makes a new key; with one it looks for that stored key, as two
  // cases below show.
  std::string createKey() { return run({{"operation", "cryptoCreateKey"}, {"id", kVault}})->value("keyID", ""); }

  // The request carries the document as base64 text. The tests open the result with the revision
  // it was sealed with: 1 by default, 2 in the time zone test.
  std::string seal(const std::string& keyID, std::string_view document, int revision = 1) {
    return run({{"operation", "cryptoSeal"},
                {"id", kVault},
                {"keyID", keyID},
                {"revision", revision},
                {"plaintext", common::base64_encode(document)}})
        ->value("ciphertext", "");
  }
};

// Rows that differ in little show the order. Sealing without plaintext reports a missing item when
// the key is not stored and INVALID_REQUEST when it is, so the key lookup comes before the
// plaintext check.
TEST_F(CryptoBridge, ChecksKeysInItsOrder) {
  const std::string key = createKey();
  const std::size_t stored = storage->items.size();
  const std::string sealed = seal(key, R"({"workspace":{"timezone":"UTC"}})");
  struct Case {
    const char* name;
    Json fields;
    const char* code;
  };
  // The rows run in order over one store. An absent ciphertext gets the same code as a broken one,
  // while an absent revision is a bad request. The text e30 has three characters, and padded
  // base64 comes in groups of four.
  const Case cases[] = {
      {"identity needs nothing", {{"operation", "cryptoIdentity"}}, "ok"},
      {"seal without id", {{"operation", "cryptoSeal"}, {"keyID", key}}, "INVALID_REQUEST"},
      {"create without id", {{"operation", "cryptoCreateKey"}}, "INVALID_REQUEST"},
      {"export without key id", {{"operation", "cryptoExportRecovery"}, {"id", kVault}}, "INVALID_REQUEST"},
      {"create with an unstored key id",
       {{"operation", "cryptoCreateKey"}, {"id", kVault}, {"keyID", kUnstoredKey}},
       "VAULT_KEYCHAIN_ITEM_MISSING"},
      {"create with the stored key id", {{"operation", "cryptoCreateKey"}, {"id", kVault}, {"keyID", key}}, "ok"},
      {"seal without plaintext, key not stored",
       {{"operation", "cryptoSeal"}, {"id", kVault}, {"keyID", kUnstoredKey}},
       "VAULT_KEYCHAIN_ITEM_MISSING"},
      {"seal without plaintext",
       {{"operation", "cryptoSeal"}, {"id", kVault}, {"keyID", key}, {"revision", 1}},
       "INVALID_REQUEST"},
      {"seal without revision",
       {{"operation", "cryptoSeal"}, {"id", kVault}, {"keyID", key}, {"plaintext", ""}},
       "INVALID_REQUEST"},
      {"seal of nothing",
       {{"operation", "cryptoSeal"}, {"id", kVault}, {"keyID", key}, {"plaintext", ""}, {"revision", 1}},
       "ok"},
      {"open without revision",
       {{"operation", "cryptoOpen"}, {"id", kVault}, {"keyID", key}, {"ciphertext", sealed}},
       "INVALID_REQUEST"},
      {"open without ciphertext",
       {{"operation", "cryptoOpen"}, {"id", kVault}, {"keyID", key}, {"revision", 1}},
       "INVALID_ENCRYPTED_VAULT"},
      {"open of text that is not base64",
       {{"operation", "cryptoOpen"}, {"id", kVault}, {"keyID", key}, {"revision", 1}, {"ciphertext", "e30"}},
       "INVALID_ENCRYPTED_VAULT"},
      {"grant without public key", {{"operation", "cryptoGrant"}, {"id", kVault}, {"keyID", key}}, "INVALID_REQUEST"},
      {"grant to a key of 31 bytes",
       {{"operation", "cryptoGrant"},
        {"id", kVault},
        {"keyID", key},
        {"publicKey", common::base64_encode(std::string(31, 'k'))}},
       "INVALID_ENCRYPTED_VAULT"},
      // Restoring and accepting never look at a stored key.
      {"restore without revision",
       {{"operation", "cryptoRestoreKey"}, {"id", kVault}, {"keyID", kUnstoredKey}},
       "INVALID_REQUEST"},
      {"restore without code",
       {{"operation", "cryptoRestoreKey"}, {"id", kVault}, {"keyID", kUnstoredKey}, {"revision", 1}},
       "INVALID_REQUEST"},
      {"restore without ciphertext",
       {{"operation", "cryptoRestoreKey"},
        {"id", kVault},
        {"keyID", key},
        {"revision", 1},
        {"recoveryCode", "TVRC1.x"}},
       "INVALID_ENCRYPTED_VAULT"},
      {"accept without grant",
       {{"operation", "cryptoAcceptGrant"}, {"id", kVault}, {"keyID", kUnstoredKey}, {"revision", 1}},
       "INVALID_REQUEST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(code(c.fields), c.code);
  }
  // Only the identity was added (by the first case).
  EXPECT_EQ(storage->items.size(), stored + 1);
}

// Both keys are made for the same vault id, so the second must neither reuse nor replace the
// first.
TEST_F(CryptoBridge, CreatesAFreshKeyEachTime) {
  const std::string first = createKey();
  const std::string second = createKey();
  EXPECT_NE(first, second);
  EXPECT_EQ(storage->items.size(), 2u);
}

TEST_F(CryptoBridge, CiphertextLimits) {
  const std::string key = createKey();
  // Everything but the ciphertext is valid here, so a refusal comes from the ciphertext.
  const auto open = [&](std::string ciphertext) {
    return code(
        {{"operation", "cryptoOpen"}, {"id", kVault}, {"keyID", key}, {"revision", 1}, {"ciphertext", ciphertext}});
  };
  // Refused on size before anything is decrypted: the bytes are no envelope.
  EXPECT_EQ(open(common::base64_encode(std::string(VaultCryptoBridge::maximumCiphertextBytes + 1, ' '))),
            "INVALID_ENCRYPTED_VAULT");
  // This is the limit on the base64 text; the one above is on the decoded bytes. The letter A
  // belongs to the base64 alphabet, so the refusal is not about a foreign character.
  EXPECT_EQ(open(std::string(VaultCryptoBridge::maximumCiphertextTextBytes + 4, 'A')), "INVALID_ENCRYPTED_VAULT");
  // At the limit the envelope reader gets the bytes (and finds no envelope).
  EXPECT_EQ(open(common::base64_encode(std::string(VaultCryptoBridge::maximumCiphertextBytes, ' '))),
            "INVALID_ENCRYPTED_VAULT");
  // A document one byte over the sealing limit.
  EXPECT_EQ(code({{"operation", "cryptoSeal"},
                  {"id", kVault},
                  {"keyID", key},
                  {"revision", 1},
                  {"plaintext", common::base64_encode(std::string(VaultKeyMaterial::maximumPlaintextBytes + 1, ' '))}}),
            "ENCRYPTED_VAULT_TOO_LARGE");
}

TEST_F(CryptoBridge, SealLeavesNoCopyOfThePlaintext) {
  if (TALLOWMERE_MEMORY_SCAN_SKIPPED) GTEST_SKIP() << "memory scans run without AddressSanitizer";
  const std::string key = createKey();
  // The secret is kept masked, so that this string is not itself counted as a copy by the scan.
  const std::string masked = testing::maskedSecret(4096);
  std::string encoded;
  {
    SecretBytes plaintext(masked.size());
    testing::unmask(masked, reinterpret_cast<char*>(plaintext.data()));
    // This text outlives the block, but base64 is a different byte sequence, so a scan for the
    // plain bytes does not match it.
    encoded = common::base64_encode(plaintext.view());
  }
  // A copy left by the preparation would otherwise be blamed on the seal.
  ASSERT_EQ(testing::copiesInMemory(masked), 0u);
  auto sealed = run({{"operation", "cryptoSeal"}, {"id", kVault}, {"keyID", key}, {"revision", 1}, {"plaintext", encoded}});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(testing::copiesInMemory(masked), 0u);
}

TEST_F(CryptoBridge, OpenDocumentChecksTheWorkspaceTimeZone) {
  const std::string key = createKey();
  // Seals and opens with the same key and revision, so the result depends on the document alone.
  const auto openDocument = [&](std::string_view document) {
    return code({{"operation", "cryptoOpenDocument"},
                 {"id", kVault},
                 {"keyID", key},
                 {"revision", 2},
                 {"timezone", "America/New_York"},
                 {"ciphertext", seal(key, document, 2)}});
  };
  // The request says America/New_York and the document Europe/Warsaw, and that is accepted: the
  // two zones need not agree.
  EXPECT_EQ(openDocument(R"({"workspace":{"timezone":"Europe/Warsaw"}})"), "ok");
  // Readable JSON without the zone is a bad request; text that is no JSON, in the next line, is a
  // failed operation.
  EXPECT_EQ(openDocument(R"({"workspace":{"name":"no zone"}})"), "INVALID_REQUEST");
  EXPECT_EQ(openDocument("not a document"), "ICLOUD_OPERATION_FAILED");
  // A number the JSON reader refuses as overflow makes no document either.
  EXPECT_EQ(openDocument(R"({"workspace":{"timezone":"Europe/Warsaw"},"x":1e400})"), "ICLOUD_OPERATION_FAILED");
  // cryptoOpen does not look into the document.
  const std::string sealed = seal(key, "not a document", 2);
  auto opened =
      run({{"operation", "cryptoOpen"}, {"id", kVault}, {"keyID", key}, {"revision", 2}, {"ciphertext", sealed}});
  ASSERT_TRUE(opened);
  EXPECT_EQ(common::base64_decode(opened->value("plaintext", "")), "not a document");
}

}  // namespace
}  // namespace tallowmere::icloud
