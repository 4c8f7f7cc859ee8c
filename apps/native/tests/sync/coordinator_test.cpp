// The coordinator's readers of answer fields and its remote-record check.
#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "sync/vault_coordinator.hpp"

namespace tallowmere::vault_coordinator {
namespace {

Binding bound() {
  Binding b;
  b.vault_id = "a1b2c3d4-e5f6-4789-8abc-def012345678";
  b.key_id = "b1b2c3d4-e5f6-4789-8abc-def012345678";
  b.account = "acct";
  b.zone = "TallowmereVault-a1b2c3d4-e5f6-4789-8abc-def012345678";
  b.owner = "__defaultOwner__";
  b.device = "dev-a";
  b.epoch = 2;
  b.revision = 5;
  b.synced_local_version = "t";
  return b;
}

Json remote(Json changes = Json::object()) {
  Json r{{"account", "acct"}, {"zone", bound().zone}, {"owner", "__defaultOwner__"}, {"shared", false},
         {"epoch", 2},        {"revision", 5},        {"device", "dev-a"}};
  r.update(changes);
  return r;
}

TEST(CoordinatorFields, NumbersAreWholeAndWithinTheSafeRange) {
  for (const char* good : {R"({"n":1})", R"({"n":9007199254740991})"})
    EXPECT_TRUE(number(Json::parse(good), "n")) << good;
  for (const char* bad : {R"({"n":0})", R"({"n":-3})", R"({"n":9007199254740992})", R"({"n":5.0})", R"({"n":"5"})",
                          R"({})", "[1]"})
    EXPECT_EQ(number(Json::parse(bad), "n").error(), "ICLOUD_INVALID_RESPONSE") << bad;
  EXPECT_EQ(text(Json::parse(R"({"t":1})"), "t").error(), "ICLOUD_INVALID_RESPONSE");
}

TEST(CoordinatorFields, DecodedChecksTheLengthBeforeDecoding) {
  EXPECT_EQ(decoded(Json{{"c", "aGk="}}, "c", 10), "hi");
  EXPECT_EQ(decoded(Json{{"c", "aGk"}}, "c", 10).error(), "ICLOUD_INVALID_RESPONSE") << "padding missing";
  EXPECT_EQ(decoded(Json{{"c", "aGl="}}, "c", 10).error(), "ICLOUD_INVALID_RESPONSE") << "non-canonical padding bits";
  EXPECT_EQ(decoded(Json{{"c", 3}}, "c", 10).error(), "ICLOUD_INVALID_RESPONSE");
  EXPECT_EQ(decoded(Json{{"c", "aGVsbG8="}}, "c", 4).error(), "ENCRYPTED_VAULT_TOO_LARGE") << "5 bytes over 4";
  // 67,108,869 characters for the snapshot limit: refused without decoding.
  EXPECT_EQ(decoded(Json{{"c", std::string(67'108'869, '!')}}, "c", kMaxSnapshotBytes).error(),
            "ENCRYPTED_VAULT_TOO_LARGE");
}

TEST(CoordinatorFields, SameSnapshotComparesValues) {
  EXPECT_TRUE(same_snapshot(R"({"a":1,"b":[true,"x"]})", R"({"b":[true,"x"],"a":1})"));
  EXPECT_FALSE(same_snapshot(R"({"a":1})", R"({"a":1.0})"));
  EXPECT_FALSE(same_snapshot(R"({"a":1})", R"({"a":1,"b":null})"));
  EXPECT_FALSE(same_snapshot(R"({"a":1})", "not json"));
}

TEST(CoordinatorFields, AnEchoedSnapshotAnswersAsDecodingAndComparingIt) {
  const std::string snapshot = R"({"a":1,"b":[true,"x"]})";
  const std::string sent = tallowmere::common::base64_encode(snapshot);
  struct Case {
    Json record;
    std::string snapshot;
    std::expected<bool, std::string> holds;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Json{{"c", sent}}, snapshot, true},
           // The same value in another text, another value, a text that is no snapshot at all.
           {Json{{"c", tallowmere::common::base64_encode(R"({"b":[true,"x"],"a":1})")}}, snapshot, true},
           {Json{{"c", tallowmere::common::base64_encode(R"({"a":1.0,"b":[true,"x"]})")}}, snapshot, false},
           {Json{{"c", tallowmere::common::base64_encode("not json")}}, "not json", false},
           {Json{{"c", sent}}, "not json", false},
           // No text, not base64, too long.
           {Json{{"d", sent}}, snapshot, std::unexpected(std::string("ICLOUD_INVALID_RESPONSE"))},
           {Json{{"c", 7}}, snapshot, std::unexpected(std::string("ICLOUD_INVALID_RESPONSE"))},
           {Json{{"c", sent.substr(1)}}, snapshot, std::unexpected(std::string("ICLOUD_INVALID_RESPONSE"))},
           {Json::array({sent}), snapshot, std::unexpected(std::string("ICLOUD_INVALID_RESPONSE"))},
           {Json{{"c", std::string(67'108'869, 'A')}}, snapshot, std::unexpected(std::string("ENCRYPTED_VAULT_TOO_LARGE"))},
       }) {
    EXPECT_EQ(holds_sent_snapshot(c.record, "c", sent, c.snapshot), c.holds) << c.record.dump().substr(0, 60);
  }
  // A snapshot over the limit is never taken as echoed: it is too large as the decoded one would be.
  const std::string large(kMaxSnapshotBytes + 1, ' ');
  const std::string large_sent = tallowmere::common::base64_encode(large);
  EXPECT_EQ(holds_sent_snapshot(Json{{"c", large_sent}}, "c", large_sent, large).error(), "ENCRYPTED_VAULT_TOO_LARGE");
}

TEST(CoordinatorFields, RemoteRecordsMustBelongToTheBinding) {
  EXPECT_TRUE(validate_remote(bound(), remote()));
  EXPECT_TRUE(validate_remote(bound(), remote({{"epoch", 3}, {"device", "dev-b"}}))) << "a later editor";
  EXPECT_TRUE(validate_remote(bound(), remote({{"revision", 6}})));
  for (const Json& changes : {Json{{"device", "dev-b"}}, Json{{"revision", 4}}, Json{{"epoch", 1}},
                              Json{{"shared", true}}, Json{{"account", "other"}}, Json{{"owner", "x"}},
                              Json{{"zone", "TallowmereVault-x"}}, Json{{"epoch", 2.0}}}) {
    EXPECT_EQ(validate_remote(bound(), remote(changes)).error(), "ICLOUD_INVALID_RESPONSE") << changes.dump();
  }
  Json without = remote();
  without.erase("shared");
  EXPECT_FALSE(validate_remote(bound(), without));
}

TEST(CoordinatorFields, PassResultKeepsItsMemberOrder) {
  EXPECT_EQ(sync_result_json({"DOWNLOADED", false, "2027-01-01T00:00:00.123456789Z"}),
            R"({"state":"DOWNLOADED","dirty":false,"localRevision":"2027-01-01T00:00:00.123456789Z"})");
  EXPECT_EQ(sync_result_json({"PUBLISHED", true, std::nullopt}), R"({"state":"PUBLISHED","dirty":true,"localRevision":null})");
  for (const char* code : {"EDITOR_REVOKED", "ICLOUD_NOT_FOUND", "REVISION_CONFLICT", "ICLOUD_NOT_CONFIGURED",
                           "ICLOUD_ACCOUNT_CHANGED", "ICLOUD_PERMISSION_DENIED", "ICLOUD_ACCOUNT_UNAVAILABLE"})
    EXPECT_TRUE(must_suspend(code)) << code;
  for (const char* code : {"ICLOUD_TEMPORARILY_UNAVAILABLE", "icloud_not_found", "ICLOUD_CANCELLED"})
    EXPECT_FALSE(must_suspend(code)) << code;
}

}  // namespace
}  // namespace tallowmere::vault_coordinator
