// The cloud vault store through the transport's C entry points against the
// stand-in's record store: devices 1 and 2 signed in to account X, device 3
// to account Y, each a driver run with its own session bus and key store.
#include <gtest/gtest.h>

#include <string>

#include "cloud_stand_in.hpp"
#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/json.hpp"
#include "icloud/publisher_fence.hpp"

namespace tallowmere::icloud {
namespace {

using common::Json;
using testing::Device;
using testing::StandIn;

constexpr std::string_view kUser = "5d1b8a0c-7e3f-4a29-9b6d-0c1e2f3a4b5c";
constexpr std::string_view kVault = "a1b2c3d4-e5f6-4789-8abc-def012345678";
// Vault zones carry this prefix before the vault's id; create is given only the id, and its answer
// must name this zone.
const std::string kZone = "TallowmereVault-" + std::string(kVault);
// Answers use this for a vault of the signed-in account, while a shared vault names its owner's
// record.
constexpr std::string_view kDefaultOwner = "__defaultOwner__";
const std::string kDocument = R"({"workspace":{"id":"w1","timezone":"Europe/Warsaw"},"updatedAt":"2026-01-01T00:00:00.000Z"})";

// Adds the version and, unless the caller has set one, the user id that the operations here are
// sent with.
std::string request(Json fields) {
  fields["version"] = 1;
  if (!fields.contains("_nativeUserID")) fields["_nativeUserID"] = kUser;
  return fields.dump();
}

// The complete text of a refused answer, so a comparison also fails on additional fields or a
// different key order.
std::string failure(std::string_view code) { return R"({"ok":false,"error":")" + std::string(code) + R"("})"; }

// An answer that is not JSON becomes null. Calling value() on null throws in this JSON library,
// which fails the test at that point.
Json frame(const testing::DriverAnswer& answer) {
  auto parsed = common::parse_json(answer.frame);
  return parsed ? *parsed : Json();
}

// Unwraps a successful answer. On failure it records the error and returns an empty object, so a
// following value() call gives its default instead of throwing. Only the start of the frame is
// printed, because a ciphertext can be long.
Json result(const testing::DriverAnswer& answer) {
  const Json parsed = frame(answer);
  EXPECT_TRUE(parsed.is_object() && parsed.value("ok", false)) << answer.frame.substr(0, 300);
  return parsed.is_object() && parsed.contains("result") ? parsed["result"] : Json::object();
}

// Answers identify an account by the SHA-256 of its user record name in hex, not by the name or
// the address.
std::string accountOf(std::string_view recordName) { return crypto::sha256_hex(recordName); }

// A device signed in to one account, with this user's identity and, once
// made, the vault key.
struct Member {
  Device device;
  std::string deviceID;
  std::string keyID;

  // The sign-in comes first, then the driver names the device id that later requests send back as
  // device.
  Member(const StandIn& standIn, std::string_view token) {
    device.signIn(standIn.url(), token);
    deviceID = result(send({{"operation", "cryptoIdentity"}})).value("device", "");
  }

  testing::DriverAnswer send(Json fields) { return device.driver.send(request(std::move(fields))); }

  // If this fails, keyID is empty and sealing has no key to name.
  void makeKey() { keyID = result(send({{"operation", "cryptoCreateKey"}, {"id", kVault}})).value("keyID", ""); }
  // Gives this device a key another member made (its recovery code).
  void takeKey(Member& from, int revision, const std::string& ciphertext) {
    const std::string code =
        result(from.send({{"operation", "cryptoExportRecovery"}, {"id", kVault}, {"keyID", from.keyID}}))
            .value("recoveryCode", "");
    keyID = from.keyID;
    result(send({{"operation", "cryptoRestoreKey"},
                 {"id", kVault},
                 {"keyID", keyID},
                 {"revision", revision},
                 {"recoveryCode", code},
                 {"ciphertext", ciphertext}}));
  }
  // The revision is sealed with the document and must be the one the vault will have after the
  // save: 1 for create, the stored revision plus one for publish.
  std::string seal(int revision, const std::string& document = kDocument) {
    return result(send({{"operation", "cryptoSeal"},
                        {"id", kVault},
                        {"keyID", keyID},
                        {"revision", revision},
                        {"plaintext", common::base64_encode(document)}}))
        .value("ciphertext", "");
  }
  // Returns the whole frame, not the unwrapped result, because a refused create is also an
  // expected outcome.
  Json create(const std::string& ciphertext) {
    return frame(send({{"operation", "create"}, {"id", kVault}, {"device", deviceID}, {"ciphertext", ciphertext}}));
  }
  // Epoch and revision describe the stored state this publish builds on. With revision 1 stored,
  // the call is publish(1, 1, seal(2)).
  testing::DriverAnswer publish(std::int64_t epoch, std::int64_t revision, const std::string& ciphertext) {
    return send({{"operation", "publish"},
                 {"zone", kZone},
                 {"device", deviceID},
                 {"epoch", epoch},
                 {"revision", revision},
                 {"ciphertext", ciphertext}});
  }
  // Returned rather than sent, so a test can change its zone, mark it as shared or post two at
  // once. It carries version and user itself, as it does not pass through request().
  Json claimRequest(std::int64_t epoch, std::int64_t revision, const std::string& changeTag) const {
    return Json{{"operation", "claim"},     {"zone", kZone},          {"device", deviceID}, {"epoch", epoch},
                {"revision", revision},     {"expectedChangeTag", changeTag}, {"version", 1}, {"_nativeUserID", kUser}};
  }
  // Fields in extra are added to the request or replace its own, which is how a shared vault is
  // addressed.
  testing::DriverAnswer read(Json extra = Json::object()) {
    Json fields{{"operation", "read"}, {"zone", kZone}};
    fields.update(extra);
    return send(fields);
  }
};

struct Accounts {
  StandIn standIn;
  Accounts() {
    standIn.addAccount("_x-record", "x@example.com", "token-x");
    standIn.addAccount("_y-record", "y@example.com", "token-y");
    standIn.addAccount("_z-record", "z@example.com", "token-z");
  }
  // Counts client saves of X's vault record: 1 after create, and one more for a successful publish
  // or claim. Planting a record does not count.
  int saves() const { return standIn.inspect("_x-record", kZone).value("saves", -1); }
};

TEST(CloudStoreDriver, StatusCreateAndThePublisherFence) {
  Accounts cloud;
  // A bare Device, since constructing a Member would sign it in.
  Device signedOut;
  // Status succeeds without an account and reports nulls, whereas list below fails.
  EXPECT_EQ(frame(signedOut.driver.send(request({{"operation", "status"}}))),
            (Json{{"ok", true},
                  {"result", {{"configured", true}, {"accountAvailable", false}, {"account", nullptr}, {"device", nullptr}}}}));
  EXPECT_EQ(signedOut.vaultKeyItems(), "") << "a signed-out status leaves the key store alone";
  EXPECT_EQ(signedOut.driver.send(request({{"operation", "list"}})).frame, failure("ICLOUD_ACCOUNT_UNAVAILABLE"));

  Member one(cloud.standIn, "token-x");
  Member two(cloud.standIn, "token-x");
  // The counterpart of the empty search above: the same search does find items once an identity
  // exists, so the empty result meant something.
  EXPECT_NE(one.device.vaultKeyItems(), "") << "the key store's items are seen";
  const Json status = result(one.send({{"operation", "status"}}));
  EXPECT_EQ(status, (Json{{"configured", true},
                          {"accountAvailable", true},
                          {"account", accountOf("_x-record")},
                          {"device", one.deviceID}}));

  one.makeKey();
  const std::string first = one.seal(1);
  const Json created = one.create(first);
  ASSERT_TRUE(created.value("ok", false)) << created.dump();
  const Json& snapshot = created["result"];
  EXPECT_EQ(snapshot.value("zone", ""), kZone);
  EXPECT_EQ(snapshot.value("owner", ""), kDefaultOwner);
  // The default is the opposite of the expected value, so a missing field fails the check instead
  // of passing unseen.
  EXPECT_EQ(snapshot.value("shared", true), false);
  EXPECT_EQ(snapshot.value("device", ""), one.deviceID);
  EXPECT_EQ(snapshot.value("epoch", 0), 1);
  EXPECT_EQ(snapshot.value("revision", 0), 1);
  EXPECT_EQ(snapshot.value("account", ""), accountOf("_x-record"));
  // The answer carries the tag the store gave the saved record.
  const Json stored = cloud.standIn.inspect("_x-record", kZone);
  // The two defaults differ, so tags missing on both sides would not compare as equal.
  EXPECT_EQ(snapshot.value("changeTag", ""), stored.value("changeTag", "?"));
  // Creating over an existing vault is a conflict and does not replace it.
  EXPECT_EQ(one.create(first), (Json{{"ok", false}, {"error", "REVISION_CONFLICT"}}));

  // Publishing: the next revision, only on top of the stored one.
  const std::string second = one.seal(2);
  EXPECT_EQ(result(one.publish(1, 1, second)).value("revision", 0), 2);
  // The store is at revision 2 by now, so building on 1 is out of date.
  EXPECT_EQ(one.publish(1, 1, one.seal(2)).frame, failure("REVISION_CONFLICT"));
  // The stored revision is right this time, but the ciphertext was sealed for 2 and the next
  // revision is 3.
  EXPECT_EQ(one.publish(1, 2, one.seal(2)).frame, failure("WRONG_VAULT_REVISION"));
  // The refused create and the two refused publishes have added nothing.
  EXPECT_EQ(cloud.saves(), 2) << "create and one publish";

  // Device 2 takes over: same revision and payload, the next epoch.
  const Json seen = result(two.read());
  // Sent straight through the driver, because the request already has its version and user.
  const Json claimed = result(two.device.driver.send(two.claimRequest(1, 2, seen.value("changeTag", "")).dump()));
  EXPECT_EQ(claimed.value("epoch", 0), 2);
  EXPECT_EQ(claimed.value("revision", 0), 2);
  EXPECT_EQ(claimed.value("device", ""), two.deviceID);
  EXPECT_EQ(claimed.value("ciphertext", ""), seen.value("ciphertext", "?"));
  // Revision 2 and a ciphertext sealed for 3 would fit; what refuses this is that the editor is
  // now device 2.
  EXPECT_EQ(one.publish(1, 2, one.seal(3)).frame, failure("EDITOR_REVOKED"));

  // A change tag from before the last publish.
  EXPECT_EQ(two.device.driver.send(two.claimRequest(2, 2, snapshot.value("changeTag", "")).dump()).frame,
            failure("REVISION_CONFLICT"));

  // Two claims at once: one wins, one save.
  const Json now = result(one.read());
  const int before = cloud.saves();
  // post does not wait for an answer, so both claims can be under way together with the same tag,
  // epoch and revision.
  one.device.driver.post(one.claimRequest(2, 2, now.value("changeTag", "")).dump());
  two.device.driver.post(two.claimRequest(2, 2, now.value("changeTag", "")).dump());
  const Json a = frame(one.device.driver.receive());
  const Json b = frame(two.device.driver.receive());
  // Either device may win, so the test asks only that the outcomes differ and then looks at the
  // loser's error.
  EXPECT_NE(a.value("ok", false), b.value("ok", false)) << a.dump() << b.dump();
  EXPECT_EQ((a.value("ok", false) ? b : a).value("error", ""), "REVISION_CONFLICT");
  EXPECT_EQ(cloud.saves(), before + 1);
  // The epoch was 2 before the race, and one successful claim makes it 3.
  EXPECT_EQ(result(one.send({{"operation", "head"}, {"zone", kZone}})).value("epoch", 0), 3);
}

TEST(CloudStoreDriver, SharesReadOnlyWithInvitedAccounts) {
  Accounts cloud;
  Member owner(cloud.standIn, "token-x");
  Member reader(cloud.standIn, "token-y");
  owner.makeKey();
  const std::string first = owner.seal(1);
  ASSERT_TRUE(owner.create(first).value("ok", false));

  const auto invite = [&](std::string_view email) {
    return result(owner.send({{"operation", "invite"}, {"zone", kZone}, {"email", email}})).value("url", "");
  };
  // The second address is well formed but 255 characters long, 243 letters and the 12 of
  // @example.com, so its length is what refuses it.
  for (const std::string& email : {std::string("no-at-sign"), std::string(243, 'a') + "@example.com"}) {
    EXPECT_EQ(owner.send({{"operation", "invite"}, {"zone", kZone}, {"email", email}}).frame,
              failure("INVALID_REQUEST"));
  }
  // A valid address that belongs to no account has its own answer.
  EXPECT_EQ(owner.send({{"operation", "invite"}, {"zone", kZone}, {"email", "nobody@example.com"}}).frame,
            failure("ICLOUD_NOT_FOUND"));
  EXPECT_EQ(cloud.saves(), 1) << "no refused invite saved anything";
  const std::string url = invite("y@example.com");
  // A second invitation extends the existing share, so the link stays the same.
  EXPECT_EQ(invite("z@example.com"), url);
  // The vault record refers to its share by record name, and that name is then used to look up the
  // share itself.
  const std::string shareName = cloud.standIn.inspect("_x-record", kZone).value("/share/recordName"_json_pointer, "");
  const Json share = cloud.standIn.inspect("_x-record", kZone, shareName);
  ASSERT_EQ(share.value("participants", Json::array()).size(), 2u) << share.dump();
  for (const Json& participant : share["participants"]) {
    EXPECT_EQ(participant.value("permission", ""), "readOnly");
    EXPECT_EQ(participant.value("acceptance", ""), "invited");
  }
  EXPECT_EQ(share.value("/fields/title/value"_json_pointer, ""), "Brannoway Private Vault");
  EXPECT_EQ(share.value("/fields/publicPermission/value"_json_pointer, ""), "none");

  // A share of another container's data, to which Y is invited too.
  const Json foreign = cloud.standIn
                           .test("plant", {{"container", "iCloud.com.example.other"},
                                           {"owner", "_x-record"},
                                           {"zoneName", kZone},
                                           {"record", {{"recordName", "Share-1"}, {"participants", {"y@example.com"}}}}})
                           .body;
  // The last part of the link, reused below in addresses that are wrong elsewhere.
  const std::string token = url.substr(url.rfind('/') + 1);
  // The first five links carry a valid token, so only the address can refuse them. The last one is
  // the reverse: a link as issued, but for a share in another container.
  const struct {
    const char* name;
    std::string url;
  } refused[] = {
      {"http link", "http://www.vault-share.example/share/" + token},
      {"another host", "https://www.example.com/share/" + token},
      {"a cloud provider's host", "https://www.icloud.com/share/" + token},
      {"a host that only ends like ours", "https://evil-vault-share.example/share/" + token},
      {"no host", "https:/share/" + token},
      {"another container's link", foreign.value("url", "")},
  };
  for (const auto& bad : refused) {
    SCOPED_TRACE(bad.name);
    EXPECT_EQ(reader.send({{"operation", "accept"}, {"url", bad.url}}).frame, failure("INVALID_REQUEST"));
  }
  // The record is kept while its participants are walked.
  Json invited = cloud.standIn.inspect("_x-record", kZone, shareName);
  for (const Json& participant : invited["participants"]) {
    EXPECT_EQ(participant.value("acceptance", ""), "invited") << "nothing accepted";
  }

  // The link is issued under the first host; the second is taken as well,
  // and a host written in upper case is the same host.
  ASSERT_EQ(url.rfind("https://www.vault-share.example/share/", 0), 0u) << url;
  std::string bare = url;
  bare.replace(0, 12, "https://");
  EXPECT_EQ(result(reader.send({{"operation", "accept"}, {"url", bare}})).value("shared", false), true) << bare;
  std::string upper = url;
  // The host name is 23 characters long; the path with its token keeps its case.
  upper.replace(upper.find("www.vault-share.example"), 23, "WWW.VAULT-SHARE.EXAMPLE");
  // The reader has already accepted through the other host, so this also shows that accepting
  // again succeeds.
  const Json accepted = result(reader.send({{"operation", "accept"}, {"url", upper}}));
  EXPECT_EQ(accepted.value("shared", false), true);
  // A participant sees the real owner's record name, while the account below is the reader's own.
  EXPECT_EQ(accepted.value("owner", ""), "_x-record");
  EXPECT_EQ(accepted.value("zone", ""), kZone);
  EXPECT_EQ(accepted.value("revision", 0), 1);
  EXPECT_EQ(accepted.value("account", ""), accountOf("_y-record"));

  const Json shared{{"shared", true}, {"owner", "_x-record"}};
  Json head{{"operation", "head"}, {"zone", kZone}};
  head.update(shared);
  EXPECT_EQ(result(reader.send(head)).value("shared", false), true);
  // Parsed back from the finished request so that the shared fields can be merged in before it is
  // sent.
  Json publish = Json::parse(request({{"operation", "publish"}, {"zone", kZone}, {"device", reader.deviceID},
                                      {"epoch", 1}, {"revision", 1}, {"ciphertext", first}}));
  publish.update(shared);
  // The ciphertext is sealed for revision 1 where 2 would be due, yet the answer is READ_ONLY, so
  // access is judged before the sealed revision.
  EXPECT_EQ(reader.device.driver.send(publish.dump()).frame, failure("READ_ONLY"));
  Json claim = reader.claimRequest(1, 1, accepted.value("changeTag", ""));
  claim.update(shared);
  EXPECT_EQ(reader.device.driver.send(claim.dump()).frame, failure("READ_ONLY"));

  // The reader's own vault comes first in its list, the share after it.
  reader.makeKey();
  // Both vaults use the same id and therefore the same zone name; only owner and shared tell them
  // apart in the list.
  ASSERT_TRUE(reader.create(reader.seal(1)).value("ok", false));
  const Json listed = result(reader.send({{"operation", "list"}}));
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  EXPECT_EQ(listed[0].value("shared", true), false);
  EXPECT_EQ(listed[1].value("shared", false), true);
  EXPECT_EQ(listed[1].value("owner", ""), "_x-record");
  // The shared entry too carries the account of the one who lists, not that of its owner.
  for (const Json& entry : listed) EXPECT_EQ(entry.value("account", ""), accountOf("_y-record"));

  // Run twice to show that stopping a share that is already stopped gives the same answer.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(result(owner.send({{"operation", "stopSharing"}, {"zone", kZone}})), (Json{{"stopped", true}, {"account", accountOf("_x-record")}}));
  }
  // Once sharing has ended, the reader is told that the vault does not exist, not that access is
  // denied.
  EXPECT_EQ(reader.read(shared).frame, failure("ICLOUD_NOT_FOUND"));
}

TEST(CloudStoreDriver, ListsVaultZonesAndBoundsPayloads) {
  Accounts cloud;
  Member one(cloud.standIn, "token-x");
  one.makeKey();
  ASSERT_TRUE(one.create(one.seal(1)).value("ok", false));
  // Writes to the store directly, past the client's checks. A null record leaves the body without
  // one, which makes only the zone.
  const auto plant = [&](const std::string& zone, Json record) {
    Json body{{"container", testing::kContainer}, {"owner", "_x-record"}, {"zoneName", zone}};
    if (!record.is_null()) body["record"] = std::move(record);
    EXPECT_EQ(cloud.standIn.test("plant", body).status, 200);
  };
  // Fence fields of a sound record edited by this device; the store's format carries int64 values
  // as text.
  const auto fence = [&](std::int64_t revision) {
    return Json{{"format", {{"type", "int64"}, {"value", "1"}}},
                {"editor", {{"type", "string"}, {"value", one.deviceID}}},
                {"epoch", {{"type", "int64"}, {"value", "1"}}},
                {"revision", {{"type", "int64"}, {"value", std::to_string(revision)}}}};
  };
  // A vault zone without its record, and a zone of something else.
  plant("TallowmereVault-00000000-0000-4000-8000-000000000001", nullptr);
  // Its fence fields are valid, so the zone name alone keeps it out of the list.
  plant("Notes", Json{{"fields", fence(1)}});
  const Json listed = result(one.send({{"operation", "list"}}));
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  // Compared as a whole, so a list entry must not carry a ciphertext or a change tag.
  EXPECT_EQ(listed[0], (Json{{"zone", kZone}, {"owner", kDefaultOwner}, {"shared", false}, {"device", one.deviceID},
                             {"epoch", 1}, {"revision", 1}, {"account", accountOf("_x-record")}}));

  // Payloads over the asset limit and over the envelope limit.
  const std::string big = "TallowmereVault-00000000-0000-4000-8000-000000000002";
  const std::string huge = "TallowmereVault-00000000-0000-4000-8000-000000000003";
  Json oversized = fence(1);
  // One byte more than 64 MiB, the largest asset the client accepts.
  oversized["payload"] = {{"type", "asset"}, {"size", 67'108'865}, {"fill", "A"}};
  plant(huge, Json{{"fields", oversized}});
  Json large = fence(1);
  // 62,914,560 bytes pass the asset limit, so this payload gets as far as the smaller envelope
  // limit.
  large["payload"] = {{"type", "asset"}, {"size", 60 * 1024 * 1024}, {"fill", "A"}};
  plant(big, Json{{"fields", large}});
  EXPECT_EQ(one.send({{"operation", "read"}, {"zone", huge}}).frame, failure("INVALID_REQUEST"));
  EXPECT_EQ(one.send({{"operation", "read"}, {"zone", big}}).frame, failure("ENCRYPTED_VAULT_TOO_LARGE"));
  // Heads never fetch the payload.
  EXPECT_EQ(result(one.send({{"operation", "head"}, {"zone", huge}})).value("revision", 0), 1);

  // One record without its editor fails the whole list.
  Json noEditor = fence(1);
  noEditor.erase("editor");
  // Planted last, because from here on the whole list is refused; a bad record is not skipped.
  plant("TallowmereVault-00000000-0000-4000-8000-000000000004", Json{{"fields", noEditor}});
  EXPECT_EQ(one.send({{"operation", "list"}}).frame, failure("INVALID_REQUEST"));
}

TEST(CloudStoreDriver, RefusesMalformedRecordsWithoutWriting) {
  Accounts cloud;
  Member one(cloud.standIn, "token-x");
  one.makeKey();
  ASSERT_TRUE(one.create(one.seal(1)).value("ok", false));
  const auto field = [](std::string_view type, std::string value) {
    return Json{{"type", type}, {"value", std::move(value)}};
  };
  // Sound fence fields around a payload that is no envelope, with another device as editor.
  const auto fields = [&](std::string format, std::string revision) {
    return Json{{"format", field("int64", std::move(format))},
                {"editor", field("string", "other-device")},
                {"epoch", field("int64", "1")},
                {"revision", field("int64", std::move(revision))},
                {"payload", {{"type", "asset"}, {"base64", common::base64_encode("not an envelope")}}}};
  };
  // Must stay a single digit: it completes the 12 digits of the id's last group, so 0 gives
  // 000000000100.
  int next = 0;
  const auto plant = [&](Json record) {
    const std::string zone = "TallowmereVault-00000000-0000-4000-8000-00000000010" + std::to_string(next++);
    const Json planted = cloud.standIn
                             .test("plant", {{"container", testing::kContainer},
                                             {"owner", "_x-record"},
                                             {"zoneName", zone},
                                             {"record", std::move(record)}})
                             .body;
    // The tag is handed back as well, since a claim has to name the current one.
    return std::pair{zone, planted.value("changeTag", "")};
  };

  // Fence fields mistyped or missing.
  Json mistyped = fields("1", "1");
  // The value is still 1 but declared as a string, so the type alone is at fault.
  mistyped["format"] = field("string", "1");
  Json missing = fields("1", "1");
  missing.erase("epoch");
  for (Json record : {mistyped, missing}) {
    const auto [zone, tag] = plant(Json{{"fields", record}});
    // Head reads no payload, so the fence fields are what it refuses.
    EXPECT_EQ(one.send({{"operation", "head"}, {"zone", zone}}).frame, failure("INVALID_REQUEST"));
  }

  // A damaged payload: neither read nor taken over; the editor stays.
  const auto [damaged, damagedTag] = plant(Json{{"fields", fields("1", "1")}});
  EXPECT_EQ(one.send({{"operation", "read"}, {"zone", damaged}}).frame, failure("INVALID_ENCRYPTED_VAULT"));
  // Epoch, revision and tag all match the planted record, which leaves the payload as the only
  // ground for refusal.
  Json claim = one.claimRequest(1, 1, damagedTag);
  claim["zone"] = damaged;
  EXPECT_EQ(one.device.driver.send(claim.dump()).frame, failure("INVALID_ENCRYPTED_VAULT"));
  const Json after = cloud.standIn.inspect("_x-record", damaged);
  EXPECT_EQ(after.value("/fields/editor/value"_json_pointer, ""), "other-device");
  // Planted records start at 0 saves, so this shows that the refused claim wrote nothing.
  EXPECT_EQ(after.value("saves", -1), 0);

  // A revision at its limit refuses the next publish before any upload.
  Json full = fields("1", std::to_string(PublisherFence::maximumCounter));
  // Without this the record would belong to other-device, and the publish could be refused for its
  // editor instead of its revision.
  full["editor"] = field("string", one.deviceID);
  const auto [limit, limitTag] = plant(Json{{"fields", full}});
  // AAAA is not a sealed vault either, yet the answer is the overflow, so the counter is checked
  // before the ciphertext.
  Json publish = Json::parse(request({{"operation", "publish"},
                                      {"zone", limit},
                                      {"device", one.deviceID},
                                      {"epoch", 1},
                                      {"revision", PublisherFence::maximumCounter},
                                      {"ciphertext", "AAAA"}}));
  EXPECT_EQ(one.device.driver.send(publish.dump()).frame, failure("REVISION_OVERFLOW"));

  // A vault whose share reference names a record that is not a share.
  const auto [pointing, pointingTag] = plant(Json{{"fields", fields("1", "1")}, {"share", "note"}});
  // Adds the record that the share reference names to the same zone, so the reference resolves but
  // to the wrong type.
  EXPECT_EQ(cloud.standIn
                .test("plant", {{"container", testing::kContainer},
                                {"owner", "_x-record"},
                                {"zoneName", pointing},
                                {"record", {{"recordName", "note"}, {"recordType", "Note"}}}})
                .status,
            200);
  EXPECT_EQ(one.send({{"operation", "invite"}, {"zone", pointing}, {"email", "y@example.com"}}).frame,
            failure("INVALID_REQUEST"));
  EXPECT_EQ(cloud.standIn.inspect("_x-record", pointing).value("saves", -1), 0);
}

TEST(CloudStoreDriver, StoreFaultsBecomeTransportCodes) {
  Accounts cloud;
  Member one(cloud.standIn, "token-x");
  one.makeKey();
  ASSERT_TRUE(one.create(one.seal(1)).value("ok", false));

  // Several store codes share one transport code, so a caller cannot tell from the answer which of
  // them occurred.
  const struct {
    int code;
    const char* answer;
  } codes[] = {
      {6, "ICLOUD_TEMPORARILY_UNAVAILABLE"}, {7, "ICLOUD_TEMPORARILY_UNAVAILABLE"}, {9, "ICLOUD_ACCOUNT_UNAVAILABLE"},
      {10, "ICLOUD_PERMISSION_DENIED"},      {11, "ICLOUD_NOT_FOUND"},               {14, "REVISION_CONFLICT"},
      {26, "ICLOUD_NOT_FOUND"},              {28, "ICLOUD_NOT_FOUND"},               {15, "ICLOUD_OPERATION_FAILED"},
  };
  for (const auto& c : codes) {
    SCOPED_TRACE(c.code);
    // Without a count the fault is used up by one call, so it is set again for every code.
    cloud.standIn.fault({{"kind", "records/fetch"}, {"code", c.code}});
    EXPECT_EQ(one.read().frame, failure(c.answer));
  }
  // A lost answer, and a store nobody listens for.
  cloud.standIn.fault({{"kind", "records/fetch"}, {"drop", "before"}});
  EXPECT_EQ(one.read().frame, failure("ICLOUD_TEMPORARILY_UNAVAILABLE"));
  // The next read succeeds with no step in between, so a lost answer does not leave the client
  // unusable.
  EXPECT_EQ(result(one.read()).value("revision", 0), 1);

  // A publish whose answer is lost after the save: saved once.
  cloud.standIn.fault({{"kind", "records/modify"}, {"drop", "after"}});
  // The client cannot know that the save went through, so it reports a passing failure. A caller
  // has to read again before it publishes.
  EXPECT_EQ(one.publish(1, 1, one.seal(2)).frame, failure("ICLOUD_TEMPORARILY_UNAVAILABLE"));
  // Create and this publish make 2; a silent retry that saved again would make it 3.
  EXPECT_EQ(cloud.saves(), 2);
  EXPECT_EQ(result(one.read()).value("revision", 0), 2);

  // The account's own status: gone or restricted is no account; a state
  // that passes is a failure to try again.
  for (const char* status : {"restricted", "noAccount"}) {
    EXPECT_EQ(cloud.standIn.test("status", {{"recordName", "_x-record"}, {"status", status}}).status, 200);
    EXPECT_EQ(result(one.send({{"operation", "status"}})).value("accountAvailable", true), false) << status;
  }
  for (const char* status : {"temporarilyUnavailable", "couldNotDetermine"}) {
    EXPECT_EQ(cloud.standIn.test("status", {{"recordName", "_x-record"}, {"status", status}}).status, 200);
    EXPECT_EQ(one.send({{"operation", "status"}}).frame, failure("ICLOUD_TEMPORARILY_UNAVAILABLE")) << status;
  }
  // The status holds until it is set again, so it is put back before the zone test below.
  EXPECT_EQ(cloud.standIn.test("status", {{"recordName", "_x-record"}, {"status", "available"}}).status, 200);

  // A zone its user deleted.
  EXPECT_EQ(cloud.standIn.test("delete-zone", {{"container", testing::kContainer}, {"owner", "_x-record"}, {"zoneName", kZone}}).status, 200);
  EXPECT_EQ(one.read().frame, failure("ICLOUD_NOT_FOUND"));

  // Declared outside the block because it must outlive the server: its sign-in keeps the address
  // after that server has stopped.
  Device unreachable;
  {
    StandIn gone;
    unreachable.signIn(gone.url(), "token-x");
  }
  EXPECT_EQ(unreachable.driver.send(request({{"operation", "list"}})).frame, failure("ICLOUD_TEMPORARILY_UNAVAILABLE"));
}

TEST(CloudStoreDriver, AccountSwitchCancelsTheReadInFlight) {
  Accounts cloud;
  Member one(cloud.standIn, "token-x");
  one.makeKey();
  ASSERT_TRUE(one.create(one.seal(1)).value("ok", false));

  // A minute is far longer than the switch below takes, so the read ends by cancellation and not
  // by its answer.
  cloud.standIn.fault({{"kind", "records/fetch"}, {"delayMs", 60'000}});
  one.device.driver.post(request({{"operation", "read"}, {"zone", kZone}}));
  // Stands between the post and the new sign-in so that the account changes while the read is
  // under way.
  EXPECT_EQ(cloud.standIn.test("held", Json::object()).status, 200);
  one.device.signIn(cloud.standIn.url(), "token-y");
  // receive collects the answer to the read posted earlier, which must be a cancellation and not
  // X's data after the move to Y.
  EXPECT_EQ(one.device.driver.receive().frame, failure("ICLOUD_CANCELLED"));
  EXPECT_EQ(one.device.driver.send("#observed 1").frame, "1");

  // Now in Y, where there is no such vault; signing in again to the same
  // account is no change.
  EXPECT_EQ(result(one.send({{"operation", "status"}})).value("account", ""), accountOf("_y-record"));
  one.device.signIn(cloud.standIn.url(), "token-y");
  EXPECT_EQ(one.read().frame, failure("ICLOUD_NOT_FOUND"));
  // Still 1 after the second sign-in to Y, so storing the same account again is not taken for
  // another change.
  EXPECT_EQ(one.device.driver.send("#observed 1").frame, "1");
}

}  // namespace
}  // namespace tallowmere::icloud
