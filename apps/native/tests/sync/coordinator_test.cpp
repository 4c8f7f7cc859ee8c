// The coordinator's readers of answer fields and its remote-record check,
// and whole passes over a scripted cloud: what each pass answers and what it
// leaves of the binding.
#include <gtest/gtest.h>

#include <functional>

#include "cloud_device.hpp"
#include "common/base64.hpp"
#include "sync/generation.hpp"
#include "sync/vault_coordinator.hpp"

namespace tallowmere::vault_coordinator {
namespace {

// The local side of the comparisons below: epoch 2, revision 5, written by dev-a. remote() repeats
// these values, so the two agree until a test changes one.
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

// A cloud record that belongs to bound(), with the given members put over it. update() replaces or
// adds members but cannot take one away, so a test for a missing member erases it afterwards.
Json remote(Json changes = Json::object()) {
  Json r{{"account", "acct"}, {"zone", bound().zone}, {"owner", "__defaultOwner__"}, {"shared", false},
         {"epoch", 2},        {"revision", 5},        {"device", "dev-a"}};
  r.update(changes);
  return r;
}

// The accepted range runs from 1 to 2^53-1, the largest whole number up to which a double holds
// every integer exactly. 5.0 is refused because it parses as a floating-point number, and "5"
// because text is not converted. A missing member and an answer that is no object give the same
// error as a bad value.
TEST(CoordinatorFields, NumbersAreWholeAndWithinTheSafeRange) {
  for (const char* good : {R"({"n":1})", R"({"n":9007199254740991})"})
    EXPECT_TRUE(number(Json::parse(good), "n")) << good;
  for (const char* bad : {R"({"n":0})", R"({"n":-3})", R"({"n":9007199254740992})", R"({"n":5.0})", R"({"n":"5"})",
                          R"({})", "[1]"})
    EXPECT_EQ(number(Json::parse(bad), "n").error(), "ICLOUD_INVALID_RESPONSE") << bad;
  EXPECT_EQ(text(Json::parse(R"({"t":1})"), "t").error(), "ICLOUD_INVALID_RESPONSE");
}

// Base64 is read strictly. "aGk=" is "hi"; in "aGl=" the last letter sets one of the two bits that
// carry no data, so it would be a second spelling of the same bytes and is refused.
TEST(CoordinatorFields, DecodedChecksTheLengthBeforeDecoding) {
  EXPECT_EQ(decoded(Json{{"c", "aGk="}}, "c", 10), "hi");
  EXPECT_EQ(decoded(Json{{"c", "aGk"}}, "c", 10).error(), "ICLOUD_INVALID_RESPONSE") << "padding missing";
  EXPECT_EQ(decoded(Json{{"c", "aGl="}}, "c", 10).error(), "ICLOUD_INVALID_RESPONSE") << "non-canonical padding bits";
  EXPECT_EQ(decoded(Json{{"c", 3}}, "c", 10).error(), "ICLOUD_INVALID_RESPONSE");
  // Four and five bytes both take 8 base64 characters, so counting characters is not enough here:
  // the limit also has to hold for the exact number of bytes.
  EXPECT_EQ(decoded(Json{{"c", "aGVsbG8="}}, "c", 4).error(), "ENCRYPTED_VAULT_TOO_LARGE") << "5 bytes over 4";
  // 67,108,869 characters for the snapshot limit: refused without decoding.
  EXPECT_EQ(decoded(Json{{"c", std::string(67'108'869, '!')}}, "c", kMaxSnapshotBytes).error(),
            "ENCRYPTED_VAULT_TOO_LARGE");
}

// Member order does not matter, but the kind of number does: 1 and 1.0 differ here, although the
// library's own == calls them equal. A null member is not the same as an absent one, and a text
// that does not parse answers false instead of failing.
TEST(CoordinatorFields, SameSnapshotComparesValues) {
  EXPECT_TRUE(same_snapshot(R"({"a":1,"b":[true,"x"]})", R"({"b":[true,"x"],"a":1})"));
  EXPECT_FALSE(same_snapshot(R"({"a":1})", R"({"a":1.0})"));
  EXPECT_FALSE(same_snapshot(R"({"a":1})", R"({"a":1,"b":null})"));
  EXPECT_FALSE(same_snapshot(R"({"a":1})", "not json"));
}

TEST(CoordinatorFields, AnEchoedSnapshotAnswersAsDecodingAndComparingIt) {
  const std::string snapshot = R"({"a":1,"b":[true,"x"]})";
  // The exact text the device would have uploaded. A record that returns it unchanged can be
  // recognised by comparing texts, and these cases hold that path to the same answers as decoding
  // and comparing.
  const std::string sent = tallowmere::common::base64_encode(snapshot);
  struct Case {
    Json record;
    std::string snapshot;
    // Three outcomes: the record holds the snapshot, it holds something else, or the field cannot
    // be read and an error code says why.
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
    // Compares value or error in one go. The record's text is cut to 60 characters because one of
    // them is over 67 million long.
    EXPECT_EQ(holds_sent_snapshot(c.record, "c", sent, c.snapshot), c.holds) << c.record.dump().substr(0, 60);
  }
  // A snapshot over the limit is never taken as echoed: it is too large as the decoded one would be.
  const std::string large(kMaxSnapshotBytes + 1, ' ');
  // One byte over the limit. The record matches the sent text exactly, so a comparison made before
  // the size check would wrongly answer true.
  const std::string large_sent = tallowmere::common::base64_encode(large);
  EXPECT_EQ(holds_sent_snapshot(Json{{"c", large_sent}}, "c", large_sent, large).error(), "ENCRYPTED_VAULT_TOO_LARGE");
}

// Account, zone, owner and the shared flag must equal the binding's. The position may only move
// forward: from epoch 2, revision 5, revision 6 is accepted, while revision 4 or epoch 1 is
// refused. Another device is accepted with a later epoch (3, dev-b) but refused at epoch 2, since
// an epoch belongs to one editor.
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

// The result is compared as text because a parsed object would hide the member order. A missing
// local revision is written as null, not left out.
TEST(CoordinatorFields, PassResultKeepsItsMemberOrder) {
  EXPECT_EQ(sync_result_json({"DOWNLOADED", false, "2027-01-01T00:00:00.123456789Z"}),
            R"({"state":"DOWNLOADED","dirty":false,"localRevision":"2027-01-01T00:00:00.123456789Z"})");
  EXPECT_EQ(sync_result_json({"PUBLISHED", true, std::nullopt}), R"({"state":"PUBLISHED","dirty":true,"localRevision":null})");
  // Codes that freeze the binding when a pass ends with them. The match is exact, so the
  // lower-case spelling below does not count, and neither do a passing outage or a cancelled
  // request.
  for (const char* code : {"EDITOR_REVOKED", "ICLOUD_NOT_FOUND", "REVISION_CONFLICT", "ICLOUD_NOT_CONFIGURED",
                           "ICLOUD_ACCOUNT_CHANGED", "ICLOUD_PERMISSION_DENIED", "ICLOUD_ACCOUNT_UNAVAILABLE"})
    EXPECT_TRUE(must_suspend(code)) << code;
  for (const char* code : {"ICLOUD_TEMPORARILY_UNAVAILABLE", "icloud_not_found", "ICLOUD_CANCELLED"})
    EXPECT_FALSE(must_suspend(code)) << code;
}

// ---- Whole passes -------------------------------------------------------------

using sync_test::Device;

// Folds a pass into one string for the table: the error code if it failed, otherwise the state
// with " dirty" added when local changes are still unpublished. A published edit followed by
// another write gives "PUBLISHED dirty".
std::string outcome(const std::expected<SyncResult, std::string>& result) {
  if (!result) return result.error();
  return result->state + (result->dirty ? " dirty" : "");
}

// The frame of a failed request.
Json failure(const char* code) { return Json{{"ok", false}, {"error", code}}; }

// Runs synchronize() once per row on a new device and checks the answer, the mode left in the
// binding and the number of recovery copies. The rows show when a not-found ends the binding: it
// must already be frozen, must not be a share, and the answer must come from the head or the read
// of the cloud vault. From sealing or opening a document, or on a binding still in EDIT, the same
// code leaves it SUSPENDED.
TEST(SynchronisationPass, WhatEachPassAnswersAndLeavesOfTheBinding) {
  using vault_sync::Mode;
  using Operations = std::vector<std::string>;
  // One pass as a table row. The defaults describe an unshared binding in EDIT mode with nothing
  // to publish and a cloud that answers normally, so a row names only what differs.
  struct Row {
    const char* what;
    Mode mode = Mode::Edit;
    bool shared = false;
    // True puts the document at local version t2 while the binding was synced at t1, which is what
    // makes the pass see an unpublished edit.
    bool edited = false;
    bool takeover = false;
    // Runs before the pass, on the finished device; used to move the cloud record on or to add
    // rows.
    std::function<void(Device&)> arrange = nullptr;
    // Changes one answer of the given operation.
    const char* operation = nullptr;
    // Runs during the pass, when the named operation is being answered. It can rewrite the answer,
    // or write to the database to act as a user who edits while the pass waits.
    std::function<void(Device&, Json& frame)> change = nullptr;
    const char* outcome = "";
    // "none" stands for a binding row that is gone.
    const char* mode_after = "";
    std::int64_t recovery_rows = 0;
    // The exact sequence of cloud operations, given where it matters that the pass stopped early
    // or took no further step. Left empty, the sequence is not checked.
    std::optional<Operations> operations = std::nullopt;
  };
  // Replaces the whole answer with an error frame. Capturing the bare pointer is fine because the
  // codes passed in are string literals.
  const auto fail_with = [](const char* code) { return [code](Device&, Json& frame) { frame = failure(code); }; };
  // Every device starts at epoch 2, revision 5. A publish must therefore answer revision 6 and a
  // claim a later epoch than 2; the rows answering 5 and 2 end SUSPENDED with one recovery row, so
  // the edit survives the refusal. For a frozen binding the cloud record decides: unchanged, the
  // device returns to EDIT and publishes if it has something; with a later epoch or revision, or
  // another device, it downloads and ends in VIEW.
  const Row rows[] = {
      {.what = "an edit is published; the user wrote again meanwhile",
       .edited = true,
       .operation = "publish",
       .change = [](Device& d, Json&) { d.write_meanwhile(); },
       .outcome = "PUBLISHED dirty",
       .mode_after = "EDIT"},
      {.what = "a status that passes is answered without freezing",
       .edited = true,
       .operation = "status",
       .change = fail_with("ICLOUD_TEMPORARILY_UNAVAILABLE"),
       .outcome = "ICLOUD_TEMPORARILY_UNAVAILABLE",
       .mode_after = "EDIT",
       .operations = Operations{"status"}},
      {.what = "a cloud account that is not configured freezes",
       .operation = "status",
       .change = [](Device&, Json& frame) { frame["result"]["configured"] = false; },
       .outcome = "ICLOUD_ACCOUNT_CHANGED",
       .mode_after = "SUSPENDED"},
      {.what = "a head of another account freezes",
       .operation = "head",
       .change = [](Device&, Json& frame) { frame["result"]["account"] = "acct-y"; },
       .outcome = "ICLOUD_INVALID_RESPONSE",
       .mode_after = "SUSPENDED"},
      {.what = "a first not-found only freezes",
       .operation = "head",
       .change = fail_with("ICLOUD_NOT_FOUND"),
       .outcome = "ICLOUD_NOT_FOUND",
       .mode_after = "SUSPENDED"},
      {.what = "the document changed while it was sealed: nothing reserved, nothing frozen",
       .edited = true,
       .operation = "cryptoSeal",
       .change = [](Device& d, Json&) { d.write_meanwhile(); },
       .outcome = "SYNC_PENDING_CONFLICT",
       .mode_after = "EDIT",
       .operations = Operations{"status", "head", "cryptoSeal"}},
      {.what = "a publish answer one revision short freezes; the upload is kept",
       .edited = true,
       .operation = "publish",
       .change = [](Device&, Json& frame) { frame["result"]["revision"] = 5; },
       .outcome = "ICLOUD_INVALID_RESPONSE",
       .mode_after = "SUSPENDED",
       .recovery_rows = 1},
      {.what = "a publish answer with another snapshot freezes; the upload is kept",
       .edited = true,
       .operation = "publish",
       .change =
           [](Device&, Json& frame) {
             // Revision 6 is the right one here, so the answer differs from the upload in its note
             // alone and the refusal must come from comparing snapshots.
             frame["result"]["ciphertext"] = common::base64_encode(Device::cloud_envelope("other", 6));
           },
       .outcome = "ICLOUD_INVALID_RESPONSE",
       .mode_after = "SUSPENDED",
       .recovery_rows = 1},
      {.what = "a claim answer at the read epoch is refused, the binding stays frozen",
       .edited = true,
       .takeover = true,
       .operation = "claim",
       .change = [](Device&, Json& frame) { frame["result"]["epoch"] = 2; },
       .outcome = "ICLOUD_INVALID_RESPONSE",
       .mode_after = "SUSPENDED",
       .recovery_rows = 1},
      {.what = "a takeover claims the cloud copy",
       .takeover = true,
       .outcome = "EDITOR_CLAIMED",
       .mode_after = "EDIT"},
      {.what = "frozen, the cloud copy as it was: this device edits again and publishes",
       .mode = Mode::Suspended,
       .edited = true,
       .outcome = "PUBLISHED",
       .mode_after = "EDIT",
       .operations = Operations{"status", "head", "cryptoSeal", "publish"}},
      {.what = "frozen, the cloud copy as it was and nothing to publish",
       .mode = Mode::Suspended,
       .outcome = "UP_TO_DATE",
       .mode_after = "EDIT",
       .operations = Operations{"status", "head"}},
      {.what = "frozen, another editor took over: download, the edit kept",
       .mode = Mode::Suspended,
       .edited = true,
       .arrange = [](Device& d) { d.moved("dev-b", 3, 5); },
       .outcome = "DOWNLOADED",
       .mode_after = "VIEW",
       .recovery_rows = 1},
      {.what = "frozen, a later revision of the same editor: download",
       .mode = Mode::Suspended,
       .arrange = [](Device& d) { d.moved("dev-a", 2, 6); },
       .outcome = "DOWNLOADED",
       .mode_after = "VIEW"},
      {.what = "frozen, this device is no longer the binding's device: download",
       .mode = Mode::Suspended,
       .arrange = [](Device& d) { d.cloud.device = "dev-new"; },
       .outcome = "DOWNLOADED",
       .mode_after = "VIEW"},
      {.what = "frozen, the cloud vault still not found: the binding ends, the copies stay",
       .mode = Mode::Suspended,
       .edited = true,
       .arrange =
           [](Device& d) {
             // Adds a recovery copy before the pass. One row is expected afterwards, so ending the
             // binding must neither delete this copy nor add another.
             auto db = vault_test::open_db(d.path);
             vault_test::exec(db, "INSERT INTO native_vault_sync_recovery (workspace_id, snapshot, epoch, revision, "
                                  "local_version) VALUES ('w', x'7b7d', 2, 5, 't2')");
           },
       .operation = "head",
       .change = fail_with("ICLOUD_NOT_FOUND"),
       .outcome = "ICLOUD_NOT_FOUND",
       .mode_after = "none",
       .recovery_rows = 1},
      {.what = "frozen, the cloud vault gone by the download's read: the binding ends",
       .mode = Mode::Suspended,
       .edited = true,
       .arrange = [](Device& d) { d.moved("dev-b", 3, 5); },
       .operation = "read",
       .change = fail_with("ICLOUD_NOT_FOUND"),
       .outcome = "ICLOUD_NOT_FOUND",
       .mode_after = "none",
       .recovery_rows = 1},
      {.what = "frozen, a not-found from a download step after the read: stays frozen, the edit kept",
       .mode = Mode::Suspended,
       .edited = true,
       .arrange = [](Device& d) { d.moved("dev-b", 3, 5); },
       .operation = "cryptoOpenDocument",
       .change = fail_with("ICLOUD_NOT_FOUND"),
       .outcome = "ICLOUD_NOT_FOUND",
       .mode_after = "SUSPENDED",
       .recovery_rows = 1},
      {.what = "frozen, a not-found from sealing the recovery copy before the read: stays frozen",
       .mode = Mode::Suspended,
       .edited = true,
       .arrange = [](Device& d) { d.moved("dev-b", 3, 5); },
       .operation = "cryptoSeal",
       .change = fail_with("ICLOUD_NOT_FOUND"),
       .outcome = "ICLOUD_NOT_FOUND",
       .mode_after = "SUSPENDED",
       .operations = Operations{"status", "head", "cryptoSeal"}},
      {.what = "editing, another editor took over and the read finds nothing: frozen, the edit kept",
       .edited = true,
       .arrange = [](Device& d) { d.moved("dev-b", 3, 5); },
       .operation = "read",
       .change = fail_with("ICLOUD_NOT_FOUND"),
       .outcome = "ICLOUD_NOT_FOUND",
       .mode_after = "SUSPENDED",
       .recovery_rows = 1},
      {.what = "frozen share not found: stays frozen",
       .mode = Mode::Suspended,
       .shared = true,
       .operation = "head",
       .change = fail_with("ICLOUD_NOT_FOUND"),
       .outcome = "ICLOUD_NOT_FOUND",
       .mode_after = "SUSPENDED"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new database and cloud for each row, so no mode or recovery copy carries over.
    Device device(row.mode, row.shared, row.edited);
    if (row.arrange) row.arrange(device);
    if (row.change) {
      const std::string operation = row.operation;
      const auto change = row.change;
      bool changed = false;
      // The closure owns its own copy of changed, and mutable lets it set that copy. The change
      // thus hits the first answer of the operation and later ones pass untouched. The device is
      // captured by reference and outlives the pass.
      device.cloud.tweak = [&device, operation, change, changed](const Json& request, Json& frame) mutable {
        if (changed || request.value("operation", "") != operation) return;
        changed = true;
        change(device, frame);
      };
    }
    // Taken after arrange, so it is the version the pass itself finds.
    const std::string before = device.local_version();
    // The generation is read right at the call, so the pass starts under the session that is
    // current at that moment.
    const auto result = synchronize(*device.state, "w", icloud_bridge::current_generation(), row.takeover);
    EXPECT_EQ(outcome(result), row.outcome);
    EXPECT_EQ(device.mode_after(), row.mode_after);
    EXPECT_EQ(device.recovery_rows(), row.recovery_rows);
    if (row.operations) {
      EXPECT_EQ(device.cloud.operations(), *row.operations);
    }
    // When the binding ends, the cloud vault is gone and the local document is what the user has
    // left, so its version must be the one from before the pass.
    if (!result && std::string(row.mode_after) == "none") {
      EXPECT_EQ(device.local_version(), before) << "the document stays as it is";
    }
  }
}

}  // namespace
}  // namespace tallowmere::vault_coordinator
