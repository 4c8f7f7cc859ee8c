// The transport through its C entry points, as the desktop program calls it:
// each driver run has a key store of its own; the test build has a container
// and both entitlements, and no cloud sign-in unless a test makes one.
#include <gtest/gtest.h>

#include <string>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "transport_driver_client.hpp"

namespace tallowmere::icloud {
namespace {

using common::Json;
using testing::TransportDriver;

// kVault is written in upper case on purpose of the comparisons below: answers are checked against
// lower(kVault), so a vault ID echoed back as it was sent would fail.
constexpr std::string_view kUser = "5D1B8A0C-7E3F-4A29-9B6D-0C1E2F3A4B5C";
constexpr std::string_view kReader = "0f9e8d7c-6b5a-4938-8271-605f4e3d2c1b";
constexpr std::string_view kStranger = "11111111-2222-4333-8444-555555555555";
constexpr std::string_view kVault = "A1B2C3D4-E5F6-4789-8ABC-DEF012345678";

// Tests compare whole frames byte for byte, so the key order and the absence of blanks here are
// part of what is checked, not just the error code.
std::string invalid(std::string_view code) { return R"({"ok":false,"error":")" + std::string(code) + R"("})"; }

// The version is set last, on a copy of the fields, so a version given by the caller is
// overwritten. Requests with a wrong or missing version therefore have to be written out as text.
std::string request(Json fields) {
  fields["version"] = 1;
  return fields.dump();
}

// The result of a successful answer; a failure of the test otherwise.
Json result(const testing::DriverAnswer& answer) {
  // EXPECT and not ASSERT, because ASSERT can only leave a function that returns void. After a
  // refused or unreadable answer the empty object lets callers read their defaults, such as an
  // empty keyID, and the test goes on as failed.
  auto frame = common::parse_json(answer.frame);
  EXPECT_TRUE(frame && (*frame)["ok"] == true) << answer.frame.substr(0, 200);
  if (!frame || !frame->contains("result")) return Json::object();
  return (*frame)["result"];
}

// Opened plaintext is compared with this as text, so even a change in key order or blanks between
// sealing and opening would show.
const std::string kDocument =
    R"({"workspace":{"id":"w1","timezone":"Europe/Warsaw"},"updatedAt":"2026-01-01T00:00:00.000Z"})";

// One driver takes all the cases in turn, so a refused request must also leave it able to answer
// the next one with the next id.
TEST(TransportDriver, AnswersEveryRequestOnceOffTheCallingThread) {
  const std::string status = R"({"version":1,"operation":"status"})";
  struct Case {
    const char* name;
    std::string line;
    std::string frame;
  };
  // The order of checks shows in the expected codes. A length of 75497472 passes the size check
  // and gets as far as the missing user, ICLOUD_SESSION_REQUIRED, while 75497473 stops at
  // INVALID_REQUEST, so the limit itself is still allowed. The list case names a user and so gets
  // past the session check to the missing cloud account.
  const Case cases[] = {
      {"version 2", R"({"version":2,"operation":"status"})", invalid("INVALID_REQUEST")},
      {"version as text", R"({"version":"1","operation":"status"})", invalid("INVALID_REQUEST")},
      {"operation name in another case", R"({"version":1,"operation":"Status"})", invalid("INVALID_REQUEST")},
      {"no operation", R"({"version":1})", invalid("INVALID_REQUEST")},
      {"not JSON", "status please", invalid("INVALID_REQUEST")},
      {"user that is not a UUID", R"({"version":1,"operation":"status","_nativeUserID":"user-1"})",
       invalid("INVALID_REQUEST")},
      {"status without user", status, invalid("ICLOUD_SESSION_REQUIRED")},
      {"list without a cloud sign-in", request({{"operation", "list"}, {"_nativeUserID", kUser}}),
       invalid("ICLOUD_ACCOUNT_UNAVAILABLE")},
      {"crypto without user", R"({"version":1,"operation":"cryptoIdentity"})", invalid("ICLOUD_SESSION_REQUIRED")},
      {"plaintext that is not base64",
       request({{"operation", "cryptoSeal"}, {"_nativeUserID", kUser}, {"plaintext", "YW*j"}}),
       invalid("INVALID_REQUEST")},
      {"length 0", "#length=0 " + status, invalid("INVALID_REQUEST")},
      {"negative length", "#length=-1 " + status, invalid("INVALID_REQUEST")},
      {"null pointer", "#null", invalid("INVALID_REQUEST")},
      {"one byte over the limit", "#length=75497473 " + status, invalid("INVALID_REQUEST")},
      {"exactly at the limit", "#length=75497472 " + status, invalid("ICLOUD_SESSION_REQUIRED")},
  };
  TransportDriver driver;
  // The driver numbers its answers from 1, and the increment comes before the comparison; a
  // skipped or doubled answer would put every later id out of step.
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = driver.send(c.line);
    EXPECT_EQ(answer.id, ++id);
    EXPECT_EQ(answer.frame, c.frame);
    EXPECT_EQ(answer.thread, "background");
  }
  // Checks the helper itself: 21 bytes before the code, 15 for INVALID_REQUEST and 2 after it make
  // 38. A stray blank in invalid() would be caught here.
  EXPECT_EQ(invalid("INVALID_REQUEST").size(), 38u);
}

// Takes the plaintext raw and encodes it here. User, vault and time zone are fixed; a test that
// needs another value parses the returned text and replaces that field.
std::string sealRequest(std::string_view keyID, std::string_view plaintext, int revision) {
  return request({{"operation", "cryptoSeal"},
                  {"_nativeUserID", kUser},
                  {"id", kVault},
                  {"keyID", keyID},
                  {"revision", revision},
                  {"timezone", "Europe/Warsaw"},
                  {"plaintext", common::base64_encode(plaintext)}});
}

// Unlike the plaintext of sealRequest, the ciphertext is passed on unchanged, because a seal
// answer already holds it as base64 text. The operation is a parameter since cryptoOpen and
// cryptoOpenDocument take the same fields.
std::string openRequest(std::string_view operation, std::string_view keyID, int revision, std::string_view ciphertext) {
  return request({{"operation", operation},
                  {"_nativeUserID", kUser},
                  {"id", kVault},
                  {"keyID", keyID},
                  {"revision", revision},
                  {"ciphertext", ciphertext}});
}

// One driver holding a stored vault key, with a snapshot of revision 3
// sealed under it.
struct SealedVault {
  TransportDriver driver;
  std::string keyID;
  std::string ciphertext;

  // The key has to come first: seal() puts the keyID member into its request, and before
  // createKey() returns that member is empty.
  SealedVault() {
    keyID = createKey();
    ciphertext = result(driver.send(seal(kDocument, 3))).value("ciphertext", "");
  }

  // Returns the new ID without touching the keyID member, so a test can make a second key for the
  // same vault while seal() and open() keep using the first.
  std::string createKey() {
    return result(driver.send(request({{"operation", "cryptoCreateKey"}, {"_nativeUserID", kUser}, {"id", kVault}})))
        .value("keyID", "");
  }
  // Like open(), this only builds the request text and sends nothing. That is what lets a test
  // send the same request to a different driver.
  std::string seal(std::string_view plaintext, int revision) const { return sealRequest(keyID, plaintext, revision); }
  std::string open(std::string_view operation, int revision, std::string_view sealed) const {
    return openRequest(operation, keyID, revision, sealed);
  }
};

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(TransportDriver, CreatesSealsAndOpens) {
  SealedVault vault;
  // A UUID as text is 32 hex digits and 4 hyphens, 36 characters. The test stops here if there is
  // no key, since everything after it would fail for that reason alone.
  ASSERT_EQ(vault.keyID.size(), 36u);
  EXPECT_EQ(vault.keyID, lower(vault.keyID));

  // Both operations must give back the same bytes from the same ciphertext, so each is checked
  // against kDocument.
  for (const char* operation : {"cryptoOpen", "cryptoOpenDocument"}) {
    SCOPED_TRACE(operation);
    const Json opened = result(vault.driver.send(vault.open(operation, 3, vault.ciphertext)));
    EXPECT_EQ(common::base64_decode(opened.value("plaintext", "")), kDocument);
  }
  // The snapshot was sealed as revision 3. Asking for 4 must be reported as a wrong revision and
  // not as a failed authentication, which has a code of its own below.
  EXPECT_EQ(vault.driver.send(vault.open("cryptoOpen", 4, vault.ciphertext)).frame, invalid("WRONG_VAULT_REVISION"));

  // One bit of the sealed box changed.
  Json envelope = Json::parse(*common::base64_decode(vault.ciphertext));
  // There are two layers of base64: the ciphertext decodes to a JSON envelope, and its "sealed"
  // member decodes to the box.
  std::string sealed = *common::base64_decode(envelope["sealed"].get<std::string>());
  // The change is made to the decoded bytes and then encoded again, so both base64 layers and the
  // JSON stay well formed and the refusal can only come from authentication. A changed base64
  // character might fail in decoding instead.
  sealed[sealed.size() / 2] ^= 0x01;
  envelope["sealed"] = common::base64_encode(sealed);
  EXPECT_EQ(vault.driver.send(vault.open("cryptoOpen", 3, common::base64_encode(envelope.dump()))).frame,
            invalid("VAULT_AUTHENTICATION_FAILED"));

  // The stored key is loaded before the operation's own keys are looked at.
  EXPECT_EQ(vault.driver
                .send(request({{"operation", "cryptoSeal"},
                               {"_nativeUserID", kUser},
                               {"id", kVault},
                               {"keyID", "99999999-8888-4777-8666-555555555555"},
                               {"revision", 1}}))
                .frame,
            invalid("VAULT_KEYCHAIN_ITEM_MISSING"));
}

TEST(TransportDriver, SealsOnlyForKnownTimeZones) {
  SealedVault vault;
  struct Case {
    std::string timezone;
    bool seals;
  };
  // The refused names include some that a lookup by path could find: "../zoneinfo/UTC" leads back
  // into the folder, and zone.tab and posixrules can lie there as files without being zone names.
  const Case cases[] = {
      {"Europe/Warsaw", true},
      {"UTC", true},
      {"America/Argentina/Buenos_Aires", true},
      {"Mars/Olympus", false},
      {"../zoneinfo/UTC", false},
      {"zone.tab", false},
      {"posixrules", false},
      {std::string(129, 'A'), false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Shortens the trace, as one of the names is 129 characters long.
    SCOPED_TRACE(c.timezone.substr(0, 40));
    // Starts from a request that is valid in every field and replaces the time zone alone, so a
    // refusal can have no other cause.
    Json sealing = Json::parse(vault.seal(kDocument, 4));
    sealing["timezone"] = c.timezone;
    const auto answer = vault.driver.send(sealing.dump());
    if (c.seals) {
      EXPECT_TRUE(result(answer).contains("ciphertext"));
    } else {
      EXPECT_EQ(answer.frame, invalid("INVALID_REQUEST"));
    }
  }
}

// Owner, reader and stranger all act through the same driver and so share one key store; only
// _nativeUserID tells them apart.
TEST(TransportDriver, GrantsReadAccessToOneDevice) {
  SealedVault vault;
  const auto identity = [&](std::string_view user) {
    return result(vault.driver.send(request({{"operation", "cryptoIdentity"}, {"_nativeUserID", user}})));
  };
  const Json reader = identity(kReader);
  EXPECT_EQ(reader.value("device", "").size(), 64u);

  // The owner makes the grant from the reader's public key, so the reader's identity has to be
  // fetched first.
  const Json granted = result(vault.driver.send(request({{"operation", "cryptoGrant"},
                                                         {"_nativeUserID", kUser},
                                                         {"id", kVault},
                                                         {"keyID", vault.keyID},
                                                         {"publicKey", reader["publicKey"]}})));
  // Grant, ciphertext and revision are the same for each caller. With only the user differing, the
  // stranger's refusal must come from the recipient check.
  const auto accept = [&](std::string_view user) {
    return vault.driver.send(request({{"operation", "cryptoAcceptGrant"},
                                      {"_nativeUserID", user},
                                      {"id", kVault},
                                      {"keyID", vault.keyID},
                                      {"revision", 3},
                                      {"grant", granted["grant"]},
                                      {"ciphertext", vault.ciphertext}}));
  };
  // The stranger tries first, so the reader's success afterwards also shows that a refused attempt
  // does not use up the grant.
  EXPECT_EQ(accept(kStranger).frame, invalid("WRONG_KEY_RECIPIENT"));
  const Json accepted = result(accept(kReader));
  EXPECT_EQ(accepted.value("vaultID", ""), lower(kVault));

  // The open() helper writes the owner's ID into the request. Without the replacement the owner's
  // own key would open the snapshot and the test would say nothing about the grant.
  Json opening = Json::parse(vault.open("cryptoOpen", 3, vault.ciphertext));
  opening["_nativeUserID"] = kReader;
  EXPECT_EQ(common::base64_decode(result(vault.driver.send(opening.dump())).value("plaintext", "")), kDocument);
}

TEST(TransportDriver, RecoveryCodeRestoresTheKeyOnAnotherKeyStore) {
  SealedVault vault;
  const std::string code = result(vault.driver.send(request({{"operation", "cryptoExportRecovery"},
                                                             {"_nativeUserID", kUser},
                                                             {"id", kVault},
                                                             {"keyID", vault.keyID}})))
                               .value("recoveryCode", "");
  ASSERT_FALSE(code.empty());
  // A snapshot of the same vault under another key.
  const std::string otherKey = vault.createKey();
  ASSERT_NE(otherKey, vault.keyID);
  // Same vault, document and revision as the fixture's snapshot, so the key is the one thing that
  // can make the restore below fail.
  const std::string foreign = result(vault.driver.send(sealRequest(otherKey, kDocument, 3))).value("ciphertext", "");

  TransportDriver second;
  // Names the first key and its recovery code in each call; the ciphertext is the proof that the
  // code really belongs to the vault's key.
  const auto restore = [&](const std::string& ciphertext) {
    return second.send(request({{"operation", "cryptoRestoreKey"},
                                {"_nativeUserID", kUser},
                                {"id", kVault},
                                {"keyID", vault.keyID},
                                {"revision", 3},
                                {"recoveryCode", code},
                                {"ciphertext", ciphertext}}));
  };
  // The failed restore has to run before the good one: once the key is stored, the check that
  // nothing was stored would no longer mean anything.
  EXPECT_EQ(restore(foreign).frame, invalid("WRONG_VAULT_KEY"));
  // Nothing was stored by the failed proof.
  EXPECT_EQ(second.send(vault.open("cryptoOpen", 3, vault.ciphertext)).frame, invalid("VAULT_KEYCHAIN_ITEM_MISSING"));

  const Json restored = result(restore(vault.ciphertext));
  // Compares the whole object, so an answer that carried anything besides the two IDs would fail.
  EXPECT_EQ(restored, (Json{{"vaultID", lower(kVault)}, {"keyID", vault.keyID}}));
  // The request is built by the first vault's helper but sent to the second driver, which can open
  // the snapshot only with the key it has just restored.
  EXPECT_EQ(common::base64_decode(
                result(second.send(vault.open("cryptoOpenDocument", 3, vault.ciphertext))).value("plaintext", "")),
            kDocument);
}

}  // namespace
}  // namespace tallowmere::icloud
