// The request dispatcher: container and entitlement checks, the shared steps
// of the storage operations over a store double, error mapping and
// cancellation points.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "fake_vault_store.hpp"
#include "icloud/transport_bridge.hpp"
#include "memory_secret_storage.hpp"

namespace tallowmere::icloud {
namespace {

using common::Json;
using testing::FakeVaultStore;
using testing::MemorySecretStorage;

// Feeds JSON requests to the transport bridge and compares the answer frames, mostly as exact
// text. Dispatcher joins a bridge to a store double, an in-memory key store and a cancellation
// token; its send() fills in the version and user, and ok() unwraps a successful answer. The store
// double logs its calls as text, so a test can tell a request refused beforehand from one that
// failed after reaching the store. The tests go from configuration checks through the storage
// operations to error codes, cancellation, the size limit and result encoding.
constexpr std::string_view kContainer = "iCloud.com.brannoway.vaults";
constexpr std::string_view kUser = "5d1b8a0c-7e3f-4a29-9b6d-0c1e2f3a4b5c";
const std::string kZone = "TallowmereVault-A1B2C3D4-E5F6-4789-8ABC-DEF012345678";

TransportSettings entitledTo(std::string_view container) {
  TransportSettings settings;
  settings.containerIdentifier = std::string(container);
  // The wanted entry stands second in both lists, so a check that looks only at the first would
  // fail.
  settings.entitlements.emplace(kContainerIdentifiersEntitlement, Json::array({"iCloud.other", container}));
  settings.entitlements.emplace(kServicesEntitlement, Json::array({"CloudDocuments", "CloudKit"}));
  return settings;
}

// Frames are compared byte for byte, so this has no blanks; the code goes in unescaped and must
// need no JSON escaping.
std::string errorFrame(std::string_view code) { return R"({"ok":false,"error":")" + std::string(code) + R"("})"; }

// The order of the members matters: they are initialised as declared, and the bridge is handed
// keys and a function that uses store and storesMade. That function captures this, so a Dispatcher
// has to stay where it was built.
struct Dispatcher {
  std::shared_ptr<FakeVaultStore> store = std::make_shared<FakeVaultStore>();
  std::shared_ptr<MemorySecretStorage> keys = std::make_shared<MemorySecretStorage>();
  int storesMade = 0;
  VaultTransportBridge bridge;
  Cancellation cancellation;

  explicit Dispatcher(TransportSettings settings = entitledTo(kContainer))
      : bridge(
            std::move(settings),
            [this](const std::string&) {
              // The same double is handed out each time, so a test can prepare it before the
              // bridge has asked for a store.
              ++storesMade;
              return store;
            },
            keys) {}

  // Takes the fields by value, so the case tables stay unchanged. A user ID given by the test is
  // kept, and withUser = false leaves it out altogether.
  std::string send(Json fields, bool withUser = true) {
    fields["version"] = 1;
    if (withUser && !fields.contains("_nativeUserID")) fields["_nativeUserID"] = kUser;
    return bridge.request(fields.dump(), cancellation);
  }

  // Reads the identity from the same key store and user as the bridge, so the fingerprint is the
  // one the bridge expects. The first call can store a new identity, so tests that expect an empty
  // key store check that before calling this.
  std::string device() {
    auto identity = VaultKeychain(*Uuid::parse(kUser), keys).recipientIdentity();
    EXPECT_TRUE(identity);
    return identity ? identity->publicKeyFingerprint() : "";
  }
};

// A frame that does not parse or has no result gives a null Json, so the caller's comparison can
// fail while the test goes on.
Json ok(const std::string& frame) {
  auto parsed = common::parse_json(frame);
  EXPECT_TRUE(parsed && (*parsed)["ok"] == true) << frame;
  return parsed && parsed->contains("result") ? (*parsed)["result"] : Json();
}

TEST(TransportBridge, UsesOnlyAUsableEntitledContainer) {
  // "iCloud." has 7 bytes, and 7 + 248 = 255, the longest name accepted; one more "a" makes the
  // 256-byte case.
  const std::string longest = "iCloud." + std::string(248, 'a');
  ASSERT_EQ(longest.size(), 255u);
  const std::string notConfigured = R"({"ok":true,"result":{"accountAvailable":false,"configured":false}})";
  // Swaps one entitlement in a copy of the settings; a null value leaves it out. The old entry is
  // erased first because emplace on a map would keep it, and it must exist, since erasing end() is
  // undefined.
  const auto with = [](TransportSettings settings, const char* entitlement, Json value) {
    settings.entitlements.erase(settings.entitlements.find(entitlement));
    if (!value.is_null()) settings.entitlements.emplace(entitlement, std::move(value));
    return settings;
  };
  const std::string containers(kContainerIdentifiersEntitlement);
  const std::string services(kServicesEntitlement);
  struct Case {
    const char* name;
    TransportSettings settings;
    std::string status;  // answer to `status`; empty: a configured status
  };
  // An unusable container name is a normal answer saying "not configured", while a usable name
  // without matching entitlements is an error. The empty settings lack both and get the first
  // answer, so the name is judged before the entitlements. One number in the container list spoils
  // it even though the right container is there too.
  const Case cases[] = {
      {"entitled", entitledTo(kContainer), ""},
      {"255 bytes", entitledTo(longest), ""},
      {"256 bytes", entitledTo(longest + "a"), notConfigured},
      {"underscore", entitledTo("iCloud.com.brannoway_vaults"), notConfigured},
      {"not beginning iCloud.", entitledTo("icloud.com.brannoway.vaults"), notConfigured},
      {"no container", TransportSettings{}, notConfigured},
      {"CloudKit not granted",
       with(entitledTo(kContainer), kServicesEntitlement.data(), Json::array({"CloudDocuments"})),
       errorFrame("ICLOUD_CAPABILITY_MISSING")},
      {"services not a list", with(entitledTo(kContainer), kServicesEntitlement.data(), "CloudKit"),
       errorFrame("ICLOUD_CAPABILITY_MISSING")},
      {"services missing", with(entitledTo(kContainer), kServicesEntitlement.data(), nullptr),
       errorFrame("ICLOUD_CAPABILITY_MISSING")},
      {"container not listed",
       with(entitledTo(kContainer), kContainerIdentifiersEntitlement.data(), Json::array({"iCloud.other"})),
       errorFrame("ICLOUD_CAPABILITY_MISSING")},
      {"container list holding a number",
       with(entitledTo(kContainer), kContainerIdentifiersEntitlement.data(), Json::array({kContainer, 7})),
       errorFrame("ICLOUD_CAPABILITY_MISSING")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dispatcher dispatcher(c.settings);
    const std::string status = dispatcher.send({{"operation", "status"}});
    if (c.status.empty()) {
      EXPECT_EQ(ok(status)["configured"], true);
      EXPECT_EQ(dispatcher.storesMade, 1);
    } else {
      EXPECT_EQ(status, c.status);
      // Refused settings must not even lead to a store being made.
      EXPECT_EQ(dispatcher.storesMade, 0);
    }
    if (c.status == notConfigured) {
      // Only status answers an unconfigured container with success; list turns the same state into
      // an error.
      EXPECT_EQ(dispatcher.send({{"operation", "list"}}), errorFrame("ICLOUD_NOT_CONFIGURED"));
    }
    // Crypto operations look at neither the container nor the entitlements.
    EXPECT_TRUE(ok(dispatcher.send({{"operation", "cryptoIdentity"}})).contains("device"));
  }
}

TEST(TransportBridge, StatusReportsAccountAndDevice) {
  Dispatcher dispatcher;
  // With a container configured, the user is required.
  EXPECT_EQ(dispatcher.send({{"operation", "status"}}, false), errorFrame("ICLOUD_SESSION_REQUIRED"));

  dispatcher.store->available = false;
  EXPECT_EQ(dispatcher.send({{"operation", "status"}}),
            R"({"ok":true,"result":{"account":null,"accountAvailable":false,"configured":true,"device":null}})");
  // While no account is available, status must not create a device identity as a side effect.
  EXPECT_TRUE(dispatcher.keys->items.empty());

  dispatcher.store->available = true;
  // Status ignores expectedAccount, unlike list, which refuses a mismatch in the table of the next
  // test.
  const Json status = ok(dispatcher.send({{"operation", "status"}, {"expectedAccount", "someone else"}}));
  EXPECT_EQ(
      status,
      (Json{{"configured", true}, {"accountAvailable", true}, {"account", "acct-1"}, {"device", dispatcher.device()}}));
  // One item for both the bridge and device() means that they share a single identity.
  EXPECT_EQ(dispatcher.keys->items.size(), 1u);
  // The store made for the first request that needed one serves the later ones as well.
  EXPECT_EQ(dispatcher.storesMade, 1);
}

TEST(TransportBridge, StorageOperationsCheckTheirKeysAndAddTheAccount) {
  Dispatcher dispatcher;
  // Has to come before the table, whose requests and expected calls contain the fingerprint.
  const std::string device = dispatcher.device();
  const std::string owner(kCurrentUserOwnerName);
  struct Case {
    const char* name;
    Json fields;
    std::string call;    // the store call made; empty: none
    std::string answer;  // the error frame; empty: success
  };
  const std::string url2048 = "https://share.example/" + std::string(2048 - 22, 'a');
  // The expected calls also show what the bridge changes or ignores. The id of create reaches the
  // store in lower case, while the zone keeps its capitals. Without "shared" the given owner is
  // dropped for the current user's name. Create for another device has no id either, yet reports
  // the device, so that check comes first. An invite without an email answers READ_ONLY, just as
  // one on a share does. Accounts are compared with regard to case, so "ACCT-1" is not "acct-1".
  const Case cases[] = {
      {"create",
       {{"operation", "create"},
        {"id", "A1B2C3D4-E5F6-4789-8ABC-DEF012345678"},
        {"device", device},
        {"ciphertext", "c"}},
       "create a1b2c3d4-e5f6-4789-8abc-def012345678 " + device + " c",
       ""},
      {"create without device",
       {{"operation", "create"}, {"id", "A1B2C3D4-E5F6-4789-8ABC-DEF012345678"}},
       "",
       errorFrame("ICLOUD_DEVICE_MISMATCH")},
      {"create for another device",
       {{"operation", "create"}, {"device", std::string(64, 'a')}},
       "",
       errorFrame("ICLOUD_DEVICE_MISMATCH")},
      {"create without id",
       {{"operation", "create"}, {"device", device}, {"ciphertext", "c"}},
       "",
       errorFrame("INVALID_REQUEST")},
      {"read", {{"operation", "read"}, {"zone", kZone}, {"owner", "ignored"}}, "read " + kZone + "@" + owner, ""},
      {"head shared",
       {{"operation", "head"}, {"zone", kZone}, {"shared", true}, {"owner", "_o"}},
       "head " + kZone + "@_o shared",
       ""},
      {"read of a zone that is no vault",
       {{"operation", "read"}, {"zone", "TallowmereVault-x"}},
       "",
       errorFrame("INVALID_REQUEST")},
      {"publish",
       {{"operation", "publish"},
        {"zone", kZone},
        {"device", device},
        {"epoch", 2},
        {"revision", 7},
        {"ciphertext", "c"}},
       "publish " + kZone + "@" + owner + " " + device + " 2 7 c",
       ""},
      {"publish without epoch",
       {{"operation", "publish"}, {"zone", kZone}, {"device", device}, {"revision", 7}, {"ciphertext", "c"}},
       "",
       errorFrame("INVALID_REQUEST")},
      {"claim",
       {{"operation", "claim"},
        {"zone", kZone},
        {"device", device},
        {"epoch", 2},
        {"revision", 7},
        {"expectedChangeTag", "t"}},
       "claim " + kZone + "@" + owner + " " + device + " 2 7 t",
       ""},
      {"invite",
       {{"operation", "invite"}, {"zone", kZone}, {"email", "a@b.example"}},
       "invite " + kZone + "@" + owner + " a@b.example",
       ""},
      {"invite without email", {{"operation", "invite"}, {"zone", kZone}}, "", errorFrame("READ_ONLY")},
      {"invite on a share",
       {{"operation", "invite"}, {"zone", kZone}, {"shared", true}, {"owner", "_o"}, {"email", "a@b.example"}},
       "",
       errorFrame("READ_ONLY")},
      {"accept of 2,048 bytes", {{"operation", "accept"}, {"url", url2048}}, "accept 2048", ""},
      {"accept of 2,049 bytes", {{"operation", "accept"}, {"url", url2048 + "a"}}, "", errorFrame("INVALID_REQUEST")},
      {"accept of text that is no URL",
       {{"operation", "accept"}, {"url", "share link"}},
       "",
       errorFrame("INVALID_REQUEST")},
      {"stop sharing", {{"operation", "stopSharing"}, {"zone", kZone}}, "stopSharing " + kZone + "@" + owner, ""},
      {"stop sharing a share",
       {{"operation", "stopSharing"}, {"zone", kZone}, {"shared", true}, {"owner", "_o"}},
       "",
       errorFrame("READ_ONLY")},
      {"expected account in another case",
       {{"operation", "list"}, {"expectedAccount", "ACCT-1"}},
       "",
       errorFrame("ICLOUD_ACCOUNT_CHANGED")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One dispatcher serves the whole table, so the calls of the case before have to be dropped.
    dispatcher.store->calls.clear();
    const std::string answer = dispatcher.send(c.fields);
    // Compares the whole log, so an extra call fails the case as much as a missing one.
    EXPECT_EQ(dispatcher.store->calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    if (!c.answer.empty()) {
      EXPECT_EQ(answer, c.answer);
      continue;
    }
    const Json result = ok(answer);
    EXPECT_EQ(result["account"], "acct-1");
  }
  // The loop looks only at the account; these two compare the full result, with the account added
  // to the operation's own member.
  EXPECT_EQ(ok(dispatcher.send({{"operation", "invite"}, {"zone", kZone}, {"email", "a@b.example"}})),
            (Json{{"url", "https://share.example/vault"}, {"account", "acct-1"}}));
  EXPECT_EQ(ok(dispatcher.send({{"operation", "stopSharing"}, {"zone", kZone}})),
            (Json{{"stopped", true}, {"account", "acct-1"}}));
}

TEST(TransportBridge, ListAddsTheAccountToEveryEntry) {
  Dispatcher dispatcher;
  // With no entries there is nowhere to put the account, and the result stays an empty list.
  EXPECT_EQ(dispatcher.send({{"operation", "list"}}), R"({"ok":true,"result":[]})");
  dispatcher.store->listEntries = Json::array({{{"zone", "a"}}, {{"zone", "b"}}, {{"zone", "c"}}});
  const Json entries = ok(dispatcher.send({{"operation", "list"}}));
  ASSERT_EQ(entries.size(), 3u);
  for (const Json& entry : entries) EXPECT_EQ(entry["account"], "acct-1");
}

TEST(TransportBridge, AccountChangedDuringTheOperation) {
  Dispatcher dispatcher;
  // Two different identities play an account switched while the request runs. The answer is then
  // an error even though the store's work is done, so a caller cannot take this code to mean that
  // nothing happened.
  dispatcher.store->identities = {"acct-1", "acct-2"};
  EXPECT_EQ(dispatcher.send({{"operation", "stopSharing"}, {"zone", kZone}}), errorFrame("ICLOUD_ACCOUNT_CHANGED"));
  // The store call had been made.
  EXPECT_EQ(dispatcher.store->calls.size(), 1u);
}

TEST(TransportBridge, MapsStoreFailuresToCodes) {
  struct Case {
    TransportError error;
    const char* code;
  };
  // Several numbers share one code: 3, 4, 6 and 7 count as temporary, and 11, 26 and 28 as not
  // found, while 2 and 15 fall to the general failure. The text "disk full" must not show in the
  // answer, because the whole frame is compared.
  const Case cases[] = {
      {CloudStoreError{3}, "ICLOUD_TEMPORARILY_UNAVAILABLE"},
      {CloudStoreError{4}, "ICLOUD_TEMPORARILY_UNAVAILABLE"},
      {CloudStoreError{6}, "ICLOUD_TEMPORARILY_UNAVAILABLE"},
      {CloudStoreError{7}, "ICLOUD_TEMPORARILY_UNAVAILABLE"},
      {CloudStoreError{9}, "ICLOUD_ACCOUNT_UNAVAILABLE"},
      {CloudStoreError{10}, "ICLOUD_PERMISSION_DENIED"},
      {CloudStoreError{11}, "ICLOUD_NOT_FOUND"},
      {CloudStoreError{26}, "ICLOUD_NOT_FOUND"},
      {CloudStoreError{28}, "ICLOUD_NOT_FOUND"},
      {CloudStoreError{14}, "REVISION_CONFLICT"},
      {CloudStoreError{2}, "ICLOUD_OPERATION_FAILED"},
      {CloudStoreError{15}, "ICLOUD_OPERATION_FAILED"},
      {VaultSyncError::editorRevoked, "EDITOR_REVOKED"},
      {VaultSyncError::revisionOverflow, "REVISION_OVERFLOW"},
      {VaultCryptoError::wrongVaultRevision, "WRONG_VAULT_REVISION"},
      {TransportCode::cancelled, "ICLOUD_CANCELLED"},
      {OperationFailure{"disk full"}, "ICLOUD_OPERATION_FAILED"},
  };
  // One bridge takes all the failures in turn, so an error must not affect how it answers the next
  // request.
  Dispatcher dispatcher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    dispatcher.store->failure = c.error;
    EXPECT_EQ(dispatcher.send({{"operation", "read"}, {"zone", kZone}}), errorFrame(c.code));
  }
}

TEST(TransportBridge, CancellationIsSeenAtItsChecks) {
  Dispatcher dispatcher;
  // During the store call: the call finishes, the check after it answers.
  dispatcher.store->during = [&] { dispatcher.cancellation.cancel(); };
  EXPECT_EQ(dispatcher.send({{"operation", "read"}, {"zone", kZone}}), errorFrame("ICLOUD_CANCELLED"));
  EXPECT_EQ(dispatcher.store->calls.size(), 1u);
  // Already cancelled: no store is asked, not even for the account.
  dispatcher.store->calls.clear();
  // The read above may have asked for the account already, so the count is compared with this
  // value and not with zero.
  const int accountCalls = dispatcher.store->accountCalls;
  // The token is not reset after the read, so each of these requests starts out cancelled.
  for (const char* operation : {"status", "list", "cryptoIdentity"}) {
    EXPECT_EQ(dispatcher.send({{"operation", operation}}), errorFrame("ICLOUD_CANCELLED")) << operation;
  }
  EXPECT_TRUE(dispatcher.store->calls.empty());
  EXPECT_EQ(dispatcher.store->accountCalls, accountCalls);
  // Holds for cryptoIdentity too: a cancelled request leaves no new identity behind.
  EXPECT_TRUE(dispatcher.keys->items.empty());
}

TEST(TransportBridge, RequestSizeLimit) {
  // Without a container the status answer is a fixed text and no store is involved, so only the
  // size decides.
  Dispatcher dispatcher(TransportSettings{});
  std::string request = R"({"version":1,"operation":"status"})";
  // Blanks after a JSON value are allowed, so the padded request stays valid at exactly the limit;
  // the one blank added later takes it over.
  request.resize(VaultTransportBridge::maximumRequestBytes, ' ');
  EXPECT_EQ(dispatcher.bridge.request(request, dispatcher.cancellation),
            R"({"ok":true,"result":{"accountAvailable":false,"configured":false}})");
  request.push_back(' ');
  EXPECT_EQ(dispatcher.bridge.request(request, dispatcher.cancellation), errorFrame("ENCRYPTED_VAULT_TOO_LARGE"));
}

TEST(TransportBridge, ABytesResultIsWrittenAsTheGeneralWriterWritesIt) {
  for (const std::string_view name : {"ciphertext", "plaintext"}) {
    // Sizes 0 to 6 go through each base64 padding twice or more: 3 bytes need none, 4 need two
    // signs and 5 need one. 257 = 85 * 3 + 2 adds a longer input that ends in a partial group.
    for (const std::size_t size : {0, 1, 2, 3, 4, 5, 6, 257}) {
      std::string bytes;
      // 37 is odd, so the values repeat only after 256 steps, and the longest input holds every
      // byte value.
      for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
      const Json general{{"ok", true}, {"result", {{std::string(name), common::base64_encode(bytes)}}}};
      // The result is encoded by two routes, from the raw bytes and from a Json holding their
      // base64 text, and both must give the same frame.
      EXPECT_EQ(VaultTransportBridge::encode(BytesResult(name, std::string(bytes))), VaultTransportBridge::encode(general))
          << name << " " << size;
    }
  }
}

}  // namespace
}  // namespace tallowmere::icloud
