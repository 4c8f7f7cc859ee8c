// The record store client against answers a store should never send: the
// bounds of an answer, the low-speed limit, records the client did not ask
// for, save answers that confirm nothing, and the transfer folder.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "icloud/cloud_container.hpp"
#include "memory_scan.hpp"
#include "scripted_store.hpp"

namespace tallowmere::icloud {
namespace {

using common::Json;
using testing::Exchange;
using testing::ScriptedStore;

// Plays scripted answers to the record store client and checks that oversized, slow, misattributed
// or unconfirming ones end in a definite error and leave nothing behind. The fixture signs in
// before a test body runs; a test then sets the store's answer, makes the client call and looks at
// the result and at how much the store managed to send. Two tests go without the fixture: one
// scans this process's memory for the account token, the other follows the transfer folder's
// clean-up with a killed child process.
const TransportError kMalformed = CloudStoreError{1};
// Nothing here cancels it, so a call that ends early did so for another reason.
const Cancellation kNever;

// One more than the largest signed 32-bit number, 2,147,483,647, so a size kept in an int would
// not hold it.
constexpr std::uint64_t kTwoGiB = 2'147'483'648ull;
constexpr std::string_view kVaultZone = "vault-2f1c7d64-5a3e-4b8f-9c10-3d2e1f0a9b87";

ZoneID privateZone() { return {std::string(kVaultZone), std::string(kCurrentUserOwnerName)}; }

// A well-formed record; the tests vary its name, zone or owner, or take its tag away, to make an
// answer wrong in one respect.
Json recordJson(std::string_view name, std::string_view zone, std::string_view owner) {
  return Json{{"recordType", "VaultSnapshot"},
              {"recordName", name},
              {"zone", {{"zoneName", zone}, {"ownerName", owner}}},
              {"changeTag", "t1"},
              {"fields", Json::object()}};
}

// Files in this process's transfer folder.
std::size_t transferFiles() {
  auto folder = TempFile::folder();
  EXPECT_TRUE(folder);
  if (!folder) return 0;
  std::size_t count = 0;
  // Counts the entries directly in the folder and does not descend into subfolders.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(*folder)) ++count;
  return count;
}

class CloudContainerTest : public ::testing::Test {
 protected:
  // The container member is already built when this runs, so these tests need the client to find
  // the account at call time and not at construction.
  void SetUp() override { store.signIn("token-of-the-scripted-store"); }

  ScriptedStore store;
  CloudContainer container{"iCloud.com.brannoway.app"};
};

TEST_F(CloudContainerTest, AnswersAreCutAtTheirLimitsWithoutKeepingThem) {
  // A head line of 2 GiB: refused once it passes 4 MiB.
  store.answer([](Exchange& exchange) { exchange.open() && exchange.send("{\"recordName\":\"") && exchange.stream(kTwoGiB, 'a'); });
  EXPECT_EQ(container.userRecordName(kNever).error(), kMalformed);
  // The bound is 32 MiB and not 4, which leaves room for bytes already in buffers when the client
  // hangs up.
  EXPECT_LT(store.lastSent(), 32u << 20);

  // An asset of 2 GiB: refused once it passes 64 MiB, and its file is gone.
  const std::size_t before = transferFiles();
  Json head{{"record", recordJson("vault", kVaultZone, kCurrentUserOwnerName)}};
  head["record"]["fields"]["payload"] = {{"type", "asset"}, {"offset", 0}, {"size", kTwoGiB}};
  // The handler reads head by reference. The lastSent call below comes before head is changed for
  // the next answer, so the two do not overlap.
  store.answer([&](Exchange& exchange) { exchange.open() && exchange.send(head.dump() + "\n") && exchange.stream(kTwoGiB, 's'); });
  auto fetched = container.fetch(CloudDatabase::privateDatabase, privateZone(), "vault", nullptr, kNever);
  ASSERT_FALSE(fetched);
  // An asset over its limit has a different error from the overlong head line above.
  EXPECT_EQ(fetched.error(), TransportError(VaultSyncError::invalidRequest));
  // 64 MiB of allowed asset plus the same 32 MiB of slack, 100,663,296 bytes in all.
  EXPECT_LT(store.lastSent(), (64u << 20) + (32u << 20));
  EXPECT_EQ(transferFiles(), before);

  // At the limits exactly, both are read.
  head["record"]["fields"]["payload"]["size"] = 67'108'864;
  // The stream is exactly as long as the size the head declares, 64 MiB, so the limit itself is
  // still accepted.
  store.answer([&](Exchange& exchange) { exchange.open() && exchange.send(head.dump() + "\n") && exchange.stream(67'108'864, 's'); });
  fetched = container.fetch(CloudDatabase::privateDatabase, privateZone(), "vault", nullptr, kNever);
  ASSERT_TRUE(fetched) << fetched.error();
  ASSERT_TRUE(fetched->asset("payload"));
  EXPECT_EQ(std::filesystem::file_size(fetched->asset("payload")->path()), 67'108'864u);
}

TEST_F(CloudContainerTest, TricklingAnswerEndsByTheLowSpeedLimit) {
  // One byte every 50 ms (20 bytes a second) against a limit of 1,000 bytes a
  // second over one second; the whole answer would take 80 minutes.
  CloudContainer slow{"iCloud.com.brannoway.app", CallLimits{.lowSpeedBytes = 1000, .lowSpeedSeconds = 1}};
  store.answer([](Exchange& exchange) {
    if (!exchange.open() || !exchange.send("{\"recordName\":\"")) return;
    // closedWithin is both the pause between two bytes and the check for a client that hung up, so
    // the handler ends soon after the client gives up.
    for (int i = 0; i < 100'000 && !exchange.closedWithin(50); ++i) {
      if (!exchange.send("a")) return;
    }
  });
  EXPECT_EQ(slow.userRecordName(kNever).error(), TransportError(CloudStoreError{4}));
  // A complete answer would exceed 100,000 bytes, so a smaller count shows that the client left
  // before the end.
  EXPECT_LT(store.lastSent(), 100'000u);
}

TEST_F(CloudContainerTest, AnswerForAnotherRecordZoneOrOwnerIsRefused) {
  const ZoneID shared{std::string(kVaultZone), "_owner"};
  // Apart from the two accepted rows, a row differs from what was asked in one part only: owner,
  // zone or name. The last row shows that a record marked as the user's own is refused when
  // another owner's zone was asked for.
  const struct {
    CloudDatabase database;
    ZoneID asked;
    Json answered;
    bool accepted;
  } cases[] = {
      {CloudDatabase::privateDatabase, privateZone(), recordJson("vault", kVaultZone, kCurrentUserOwnerName), true},
      {CloudDatabase::privateDatabase, privateZone(), recordJson("vault", kVaultZone, "_someoneElse"), false},
      {CloudDatabase::privateDatabase, privateZone(), recordJson("vault", "vault-other", kCurrentUserOwnerName), false},
      {CloudDatabase::privateDatabase, privateZone(), recordJson("other", kVaultZone, kCurrentUserOwnerName), false},
      {CloudDatabase::sharedDatabase, shared, recordJson("vault", kVaultZone, "_owner"), true},
      {CloudDatabase::sharedDatabase, shared, recordJson("vault", kVaultZone, "_someoneElse"), false},
      {CloudDatabase::sharedDatabase, shared, recordJson("vault", kVaultZone, kCurrentUserOwnerName), false},
  };
  const std::vector<std::string> keys = {"revision"};
  for (const auto& c : cases) {
    store.answerWith(Json{{"record", c.answered}}.dump());
    auto fetched = container.fetch(c.database, c.asked, "vault", &keys, kNever);
    EXPECT_EQ(fetched.has_value(), c.accepted) << c.answered.dump();
    // Reading error() from a result that holds a value is undefined, so a wrongly accepted answer
    // is reported only by the check above.
    if (!c.accepted && !fetched) {
      EXPECT_EQ(fetched.error(), kMalformed) << c.answered.dump();
    }
  }
}

TEST_F(CloudContainerTest, SaveAnswerMustListEverySavedRecord) {
  // Takes a copy and gives it a tag other than the t1 the client sent, so a t2 seen later can only
  // have come from the answer.
  auto saved = [](Json record) {
    record["changeTag"] = "t2";
    return record;
  };
  Json withoutTag = recordJson("vault", kVaultZone, kCurrentUserOwnerName);
  withoutTag.erase("changeTag");
  // The refused answers list nothing, another name, another zone, no tag, and a name and tag
  // without a zone. Only the last row identifies the saved record fully.
  const struct {
    Json answer;
    bool accepted;
  } cases[] = {
      {Json{{"records", Json::array()}}, false},
      {Json{{"records", {saved(recordJson("other", kVaultZone, kCurrentUserOwnerName))}}}, false},
      {Json{{"records", {saved(recordJson("vault", "vault-other", kCurrentUserOwnerName))}}}, false},
      {Json{{"records", {withoutTag}}}, false},
      {Json{{"records", {{{"recordName", "vault"}, {"changeTag", "t2"}}}}}, false},
      {Json{{"records", {saved(recordJson("vault", kVaultZone, kCurrentUserOwnerName))}}}, true},
  };
  for (const auto& c : cases) {
    // Built afresh for every case, because an accepted save alters its tag and its set of changed
    // fields.
    CloudRecord record;
    record.recordType = "VaultSnapshot";
    record.recordName = "vault";
    record.zone = privateZone();
    record.changeTag = "t1";
    // Puts revision into the record's changed set, which is what the refused cases must still find
    // there.
    record.setInteger("revision", 2);
    store.answerWith(c.answer.dump());
    auto result = container.modify(CloudDatabase::privateDatabase, {&record}, kNever);
    EXPECT_EQ(result.has_value(), c.accepted) << c.answer.dump();
    if (c.accepted) {
      EXPECT_EQ(record.changeTag, "t2");
      EXPECT_TRUE(record.changed.empty());
    } else {
      if (!result) {
        EXPECT_EQ(result.error(), kMalformed) << c.answer.dump();
      }
      // Nothing confirmed: the object keeps what it had.
      EXPECT_EQ(record.changeTag, "t1");
      EXPECT_EQ(record.changed, std::set<std::string>{"revision"});
    }
  }
}

TEST(CloudAccountMemory, TokenLeavesNoCopyAfterTheCalls) {
  if (TALLOWMERE_MEMORY_SCAN_SKIPPED) GTEST_SKIP() << "memory scans run without AddressSanitizer";
  ScriptedStore store;
  // The token exists in this process only masked; secret-tool stores it.
  const std::string masked = testing::maskedSecret(48);
  {
    std::string secret = R"({"address":")" + store.url() + R"(","token":")";
    const std::size_t at = secret.size();
    // Room for the token and the closing quote and brace is taken now. Growing later would move
    // the text and leave the token in the freed buffer.
    secret.reserve(at + masked.size() + 2);
    secret.resize(at + masked.size());
    // Unmasks straight into the string's own storage, so no temporary ever holds the token.
    testing::unmask(masked, secret.data() + at);
    secret += "\"}";
    auto& session = testing::KeyringSession::start();
    const auto run = testing::runProgram(
        {"secret-tool", "store", "--label=Cloud account", "service", std::string(testing::kAccountService)},
        {"DBUS_SESSION_BUS_ADDRESS=" + session.address()}, secret);
    // Wiped before the assertion, so a failed secret-tool run does not leave the token behind
    // either.
    wipe(secret);
    ASSERT_EQ(run.status, 0);
  }
  store.answerWith(R"({"recordName":"_f0e1d2c3"})");
  CloudContainer container{"iCloud.com.brannoway.app"};
  // Several calls, so that a copy left by repeated use would be found as well.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(container.userRecordName(kNever), "_f0e1d2c3");
  EXPECT_EQ(container.accountStatus(kNever), 0);
  store.lastSent();  // the store's side of the last exchange has ended
  // The scan is given the masked form, so the pattern it searches for is not itself a copy of the
  // token.
  EXPECT_EQ(testing::copiesInMemory(masked), 0u);
}

TEST(TransferFolder, WhatAKilledRunLeftGoesAtTheNextStart) {
  testing::KeyringSession::start();  // a private data folder
  auto own = TempFile::folder();
  ASSERT_TRUE(own);
  const std::filesystem::path root = std::filesystem::path(*own).parent_path();

  // A run killed while it held an asset.
  const pid_t child = fork();
  // The child leaves by _exit or a signal, so it does not run the parent's test teardown. SIGKILL
  // cannot be caught, so its file stays where it was.
  if (child == 0) {
    auto file = TempFile::create();
    if (!file || !(*file)->write("sealed envelope")) _exit(1);
    ::raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A normal exit with 1 or 2 would mean that the child failed to make its file or survived the
  // signal, and the rest would prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  // A run that still goes on (its lock held), and a stray file.
  const std::filesystem::path live = root / "live";
  std::filesystem::create_directory(live);
  // An flock belongs to the open file description, so this lock also blocks a second open of the
  // same file within this process.
  const int lock = ::open((root / "live.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  std::ofstream(root / "stray") << "x";

  std::size_t left = 0;
  // Counts regular files at every depth; the folders themselves add nothing.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) left += entry.is_regular_file();
  EXPECT_EQ(left, 5u);  // two locks and the asset of the killed run, the live lock, the stray file

  // A folder whose lock is held must stay; the killed run's folder, its lock and the stray file
  // must go.
  TempFile::sweep(root.string());
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root)) names.insert(entry.path().filename().string());
  const std::string ownName = std::filesystem::path(*own).filename().string();
  EXPECT_EQ(names, (std::set<std::string>{ownName, ownName + ".lock", "live", "live.lock"}));
  ::close(lock);
  // Closing the descriptor released the lock, so the folder kept a moment ago now counts as left
  // behind.
  TempFile::sweep(root.string());
  EXPECT_FALSE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(*own));

  // Files of this process are made in its folder.
  auto file = TempFile::create();
  ASSERT_TRUE(file);
  EXPECT_EQ(std::filesystem::path((*file)->path()).parent_path(), std::filesystem::path(*own));
}

}  // namespace
}  // namespace tallowmere::icloud
