// The strict envelope reader and the snapshot check.
#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "icloud/envelope.hpp"
#include "test_support.hpp"

namespace tallowmere::icloud {
namespace {

using testing::uuid;

// Tests the reading, checking and writing of envelopes against JSON text spelled out by hand, so
// that reader and writer are not judged only by each other. The snapshot helper gives a valid text
// for kVault, kKey and revision 4, which the failing snapshot cases alter or replace.
// validatedSnapshotEnvelope also compares with an expected vault and revision, while decode takes
// a byte limit from its caller. The last test ties error values to their code texts in both
// directions.
const Uuid kVault = uuid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
const Uuid kKey = uuid("11111111-2222-4333-8444-555555555555");

// The count is of bytes before base64, which is what the sealed length bounds refer to: 28 bytes
// give 40 characters, ten groups of four, the last ending in two equals signs.
std::string sealedOf(std::size_t bytes) { return common::base64_encode(std::string(bytes, 's')); }

// A snapshot envelope written by hand, so that every byte of it is visible.
std::string snapshot(std::string_view middle = R"("revision":4,)", std::string sealed = sealedOf(40)) {
  // middle stands between keyID and sealed and brings its own closing comma. Both parts go in
  // unescaped, so a caller can add members or write JSON escapes of its own.
  return std::string(R"({"format":"Tallowmere.VaultSnapshot","version":1,)") +
         R"("vaultID":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","keyID":"11111111-2222-4333-8444-555555555555",)" +
         std::string(middle) + R"("sealed":")" + sealed + R"("})";
}

TEST(SnapshotEnvelopeCheck, AcceptsValidDocumentsInEveryWrittenForm) {
  // In the last text the four slashes are one base64 group worth three bytes; with the 37 bytes of
  // sealedOf it again holds 40.
  const std::string cases[] = {
      snapshot(),
      // Lower-case ids compare equal to the upper-case ones.
      R"({"format":"Tallowmere.VaultSnapshot","version":1,"vaultID":"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9",)"
      R"("keyID":"11111111-2222-4333-8444-555555555555","revision":4,"sealed":")" +
          sealedOf(40) + R"("})",
      // Any member order, white space between tokens, escapes in strings.
      " {\n\t\"sealed\" : \"" + sealedOf(40) +
          "\" , \"revision\":4,\"keyID\":\"11111111-2222-4333-8444-555555555555\","
          "\"vaultID\":\"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9\",\"version\":1,"
          "\"format\":\"Tallowmere\\u002eVault\\u0053napshot\"}\r\n",
      // A solidus written escaped inside the base64 text.
      snapshot(R"("revision":4,)", "\\/\\/\\/\\/" + sealedOf(37)),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 120));
    auto envelope = validatedSnapshotEnvelope(text, kVault, 4);
    ASSERT_TRUE(envelope) << envelope.error();
    EXPECT_EQ(envelope->vaultID, kVault);
    EXPECT_EQ(envelope->keyID, kKey);
    EXPECT_EQ(envelope->revision, 4);
  }
}

TEST(SnapshotEnvelopeCheck, ErrorsInTheirOrder) {
  constexpr auto invalid = VaultCryptoError::invalidEncryptedVault;
  struct Case {
    const char* name;
    std::string text;
    Uuid vault;
    // Zero and -4 are refused although text and expectation agree, so equality alone is not
    // enough. 4.0 and 4e0 equal 4 in value, but a revision must be written as a plain integer;
    // 9223372036854775808 is two to the 63rd, one more than int64_t holds.
    std::int64_t revision;
    VaultCryptoError error;
  };
  // Differs from kVault in the last digit, A for 9, and carries revision 9 where 4 is expected.
  // Both are wrong and wrongVault is the answer, so the vault is compared before the revision.
  const std::string otherVault = R"({"format":"Tallowmere.VaultSnapshot","version":1,)"
                                 R"("vaultID":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8FA",)"
                                 R"("keyID":"11111111-2222-4333-8444-555555555555","revision":9,"sealed":")" +
                                 sealedOf(40) + R"("})";
  std::string manyMembers = R"("revision":4,)";
  // Every name is different, so these are unexpected members and not repeated ones.
  for (int i = 0; i < 200'000; ++i) manyMembers += "\"m" + std::to_string(i) + "\":0,";
  std::string noSealed = snapshot();
  // Cuts from the comma before sealed and closes the object again, which leaves valid JSON lacking
  // just that member.
  noSealed = noSealed.substr(0, noSealed.find(",\"sealed\"")) + "}";
  // The non-canonical sealed text has enough bytes, 28, but its last group sets unused low bits (B
  // stands for 1) where canonical base64 has zeros. The escaped n becomes a real line break once
  // the JSON string is read. The replace calls pass the length of the text they find, such as 11
  // for the version member.
  const Case cases[] = {
      {"extra member", snapshot(R"("revision":4,"note":"hi",)"), kVault, 4, invalid},
      {"missing member", noSealed, kVault, 4, invalid},
      {"repeated member", snapshot(R"("revision":4,"revision":4,)"), kVault, 4, invalid},
      {"version 2", std::string(snapshot()).replace(snapshot().find("\"version\":1"), 11, "\"version\":2"),
       kVault, 4, invalid},
      {"other format", std::string(snapshot()).replace(snapshot().find("VaultSnapshot"), 13, "VaultSnapshoT"),
       kVault, 4, invalid},
      {"other vault, other revision", otherVault, kVault, 4, VaultCryptoError::wrongVault},
      {"revision differs", snapshot(), kVault, 5, VaultCryptoError::wrongVaultRevision},
      {"revision 0 expected 0", snapshot(R"("revision":0,)"), kVault, 0, VaultCryptoError::wrongVaultRevision},
      {"negative revision", snapshot(R"("revision":-4,)"), kVault, -4, VaultCryptoError::wrongVaultRevision},
      {"sealed of 27 bytes", snapshot(R"("revision":4,)", sealedOf(27)), kVault, 4, invalid},
      {"sealed not base64", snapshot(R"("revision":4,)", "not base64!"), kVault, 4, invalid},
      {"sealed non-canonical", snapshot(R"("revision":4,)", sealedOf(28).substr(0, 36) + "tB=="), kVault, 4,
       invalid},
      {"sealed with a line break", snapshot(R"("revision":4,)", sealedOf(30).insert(20, "\\n")), kVault, 4,
       invalid},
      {"sealed URL-safe alphabet", snapshot(R"("revision":4,)", "-_-_" + sealedOf(37)), kVault, 4, invalid},
      {"revision as text", snapshot(R"("revision":"4",)"), kVault, 4, invalid},
      {"revision with a fraction", snapshot(R"("revision":4.0,)"), kVault, 4, invalid},
      {"revision with an exponent", snapshot(R"("revision":4e0,)"), kVault, 4, invalid},
      {"revision beyond 64 bits", snapshot(R"("revision":9223372036854775808,)"), kVault, 4, invalid},
      {"revision with a leading zero", snapshot(R"("revision":04,)"), kVault, 4, invalid},
      {"id that is no UUID", std::string(snapshot()).replace(snapshot().find("0A1B2C3D-"), 9, "0A1B2C3D_"), kVault,
       4, invalid},
      {"not JSON", "sealed", kVault, 4, invalid},
      {"top-level array", "[" + snapshot() + "]", kVault, 4, invalid},
      {"trailing text", snapshot() + "x", kVault, 4, invalid},
      {"nested value", snapshot(R"("revision":4,"note":{"a":[1,2]},)"), kVault, 4, invalid},
      {"thousands of members", snapshot(manyMembers), kVault, 4, invalid},
      {"control character in a string", snapshot(R"("revision":4,)", "\x01" + sealedOf(40)), kVault, 4, invalid},
      {"invalid UTF-8", snapshot("\"revision\":4,\"n\xc3\":1,"), kVault, 4, invalid},
      {"lone surrogate escape", snapshot(R"("revision":4,"\ud800":1,)"), kVault, 4, invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = validatedSnapshotEnvelope(c.text, c.vault, c.revision);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

// The bounds count decoded bytes and both ends are inclusive: 28 passes where 27 failed above. One
// byte over the top is an invalid vault here, not the too-large error that decode gives for its
// own limit.
TEST(SnapshotEnvelopeCheck, SealedLengthBounds) {
  EXPECT_TRUE(validatedSnapshotEnvelope(snapshot(R"("revision":4,)", sealedOf(28)), kVault, 4));
  EXPECT_TRUE(validatedSnapshotEnvelope(snapshot(R"("revision":4,)", sealedOf(kMaximumSealedSnapshotBytes)),
                                        kVault, 4));
  EXPECT_EQ(validatedSnapshotEnvelope(snapshot(R"("revision":4,)", sealedOf(kMaximumSealedSnapshotBytes + 1)),
                                      kVault, 4)
                .error(),
            VaultCryptoError::invalidEncryptedVault);
}

TEST(EnvelopeDecode, ByteLimitComesBeforeParsing) {
  // Pads a valid grant document with white space to an exact size.
  const std::string grant =
      R"({"format":"Tallowmere.VaultKeyGrant","version":1,"vaultID":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9",)"
      R"("keyID":"11111111-2222-4333-8444-555555555555","recipient":"ab","permission":"read-only",)"
      R"("ephemeralPublicKey":")" +
      sealedOf(32) + R"(","sealed":")" + sealedOf(60) + R"("})";
  // White space after the object is legal JSON, so the padded text stays valid at exactly the
  // limit; one more space is then refused for size alone.
  const std::string exact = grant + std::string(KeyGrantEnvelope::limit - grant.size(), ' ');
  auto parsed = decode<KeyGrantEnvelope>(exact, KeyGrantEnvelope::limit);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->ephemeralPublicKey.size(), 32u);
  EXPECT_EQ(parsed->sealed.size(), 60u);
  EXPECT_EQ(decode<KeyGrantEnvelope>(exact + " ", KeyGrantEnvelope::limit).error(),
            VaultCryptoError::encryptedVaultTooLarge);
  // Too large wins even over text that is not JSON at all.
  EXPECT_EQ(decode<RecoveryEnvelope>(std::string(513, '!'), RecoveryEnvelope::limit).error(),
            VaultCryptoError::encryptedVaultTooLarge);
  EXPECT_EQ(decode<SnapshotEnvelope>(std::string(SnapshotEnvelope::limit + 1, ' '), SnapshotEnvelope::limit).error(),
            VaultCryptoError::encryptedVaultTooLarge);
}

TEST(EnvelopeWriters, WriteCompactJsonInTheirMemberOrder) {
  // The envelope holds sealed as raw bytes and encode writes the base64, hence 28 plain characters
  // here and sealedOf(28) in the expected text.
  SnapshotEnvelope snapshotEnvelope{"Tallowmere.VaultSnapshot", 1, kVault, kKey, 4, std::string(28, 's')};
  EXPECT_EQ(snapshotEnvelope.encode(), snapshot(R"("revision":4,)", sealedOf(28)));

  RecoveryEnvelope recovery{1, kVault, kKey, SecretBytes(std::string(32, 'k'))};
  EXPECT_EQ(recovery.encode().view(),
            R"({"version":1,"vaultID":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9",)"
            R"("keyID":"11111111-2222-4333-8444-555555555555","key":")" +
                common::base64_encode(std::string(32, 'k')) + R"("})");
  // The temporary from encode lives until the end of this statement, long enough for decode to
  // read its view.
  auto back = decode<RecoveryEnvelope>(recovery.encode().view(), RecoveryEnvelope::limit);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->key.equals(std::string(32, 'k')));
}

TEST(EnvelopeWriters, ASnapshotFilledInPlaceIsWrittenAsTheGeneralWriterWritesIt) {
  const SnapshotEnvelope head{"Tallowmere.VaultSnapshot", 1, kVault, kKey, 4, {}};
  // The sizes cover each remainder modulo three, so each form of base64 ending occurs: 28 bytes
  // end in two equals signs, 29 in one and 30 in none. The writers do not apply the reader's
  // minimum of 28.
  for (const std::size_t size : {0, 1, 2, 3, 4, 5, 6, 28, 29, 30, 301}) {
    std::string bytes;
    // 53 is odd, so the values run through all 256 bytes before repeating: 7, 60, 113, 166, 219,
    // then 272 wraps to 16. The 301-byte case therefore contains every byte value.
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 53 + 7));
    // The callback writes size raw bytes into room, and encodeFilled turns them into base64. An
    // error from the callback comes back in place of the text, as the last call shows.
    auto filled = head.encodeFilled(size, [&](char* room) -> std::expected<void, std::string> {
      std::copy(bytes.begin(), bytes.end(), room);
      return {};
    });
    const std::string expected = snapshot(R"("revision":4,)", common::base64_encode(bytes));
    EXPECT_EQ(filled, expected) << size;
    SnapshotEnvelope whole = head;
    whole.sealed = bytes;
    EXPECT_EQ(whole.encode(), expected) << size;
  }
  auto failed = head.encodeFilled(3, [](char*) -> std::expected<void, std::string> { return std::unexpected("no"); });
  EXPECT_EQ(failed, std::unexpected(std::string("no")));
}

TEST(EnvelopeWriters, TextsWithQuotesBackslashesAndControlsRoundTrip) {
  using namespace std::string_literals;
  // The s suffix keeps the length, so the text goes on after the NUL. The doubled backslash before
  // u0041 makes six ordinary characters, which must come back as they are and not as the letter A.
  for (const std::string text : {"a\"b"s, "back\\slash\\"s, "nul\0inside"s, "\n\r\t\b\f\x01\x1f"s,
                                 "caf\xc3\xa9 \\u0041"s, "\""s}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    // decode keeps whatever format text it finds; it is the snapshot check above that refuses a
    // wrong name.
    SnapshotEnvelope snapshotEnvelope{text, 1, kVault, kKey, 4, std::string(28, 's')};
    const std::string written = snapshotEnvelope.encode();
    // The JSON reader reads the same text.
    EXPECT_EQ(nlohmann::json::parse(written).at("format"), text);
    auto back = decode<SnapshotEnvelope>(written, SnapshotEnvelope::limit);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format, text);
    EXPECT_EQ(back->sealed, std::string(28, 's'));

    // The suffixes r and p make the three texts differ, so a mix-up of members would show.
    KeyGrantEnvelope grant{text, 1, kVault, kKey, text + "r", text + "p", std::string(65, 'e'), std::string(60, 's')};
    auto grantBack = decode<KeyGrantEnvelope>(grant.encode(), KeyGrantEnvelope::limit);
    ASSERT_TRUE(grantBack);
    EXPECT_EQ(grantBack->format, text);
    EXPECT_EQ(grantBack->recipient, text + "r");
    EXPECT_EQ(grantBack->permission, text + "p");
  }
}

TEST(ErrorCodes, TextsAreTheCodes) {
  const std::pair<VaultCryptoError, const char*> crypto[] = {
      {VaultCryptoError::invalidEncryptedVault, "INVALID_ENCRYPTED_VAULT"},
      {VaultCryptoError::encryptedVaultTooLarge, "ENCRYPTED_VAULT_TOO_LARGE"},
      {VaultCryptoError::wrongVault, "WRONG_VAULT"},
      {VaultCryptoError::wrongVaultKey, "WRONG_VAULT_KEY"},
      {VaultCryptoError::wrongVaultRevision, "WRONG_VAULT_REVISION"},
      {VaultCryptoError::wrongKeyRecipient, "WRONG_KEY_RECIPIENT"},
      {VaultCryptoError::vaultAuthenticationFailed, "VAULT_AUTHENTICATION_FAILED"},
  };
  // Each pair is checked both ways, so a text changed on one side alone fails here.
  for (const auto& [value, code] : crypto) {
    EXPECT_EQ(errorCode(value), code);
    EXPECT_EQ(parseVaultCryptoError(code), value);
  }
  const std::pair<VaultKeychainError, const char*> keychain[] = {
      {VaultKeychainError::unavailable, "VAULT_KEYCHAIN_UNAVAILABLE"},
      {VaultKeychainError::conflict, "VAULT_KEYCHAIN_CONFLICT"},
      {VaultKeychainError::itemMissing, "VAULT_KEYCHAIN_ITEM_MISSING"},
  };
  for (const auto& [value, code] : keychain) {
    EXPECT_EQ(errorCode(value), code);
    EXPECT_EQ(parseVaultKeychainError(code), value);
    EXPECT_EQ(VaultError(value).code(), code);
  }
  // Letter case counts, and a crypto code is not accepted as a keychain code. A LibraryFailure
  // carries a message but yields no code.
  EXPECT_FALSE(parseVaultCryptoError("wrong_vault"));
  EXPECT_FALSE(parseVaultKeychainError("WRONG_VAULT"));
  EXPECT_FALSE(VaultError(LibraryFailure{"cipher setup failed"}).code());
}

}  // namespace
}  // namespace tallowmere::icloud
