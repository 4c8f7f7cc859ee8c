// The pass commands through the dispatcher: the session generation is taken
// when the page's call arrives, so a cancel, lock or unlock that comes while
// the pass still waits for a thread of the blocking pool ends it; a takeover
// is refused, or cancels the pass that runs, as it arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "../vault/vault_fixture.hpp"
#include "cloud_device.hpp"
#include "bridge/acl.hpp"
#include "bridge/dispatcher.hpp"
#include "sync/commands.hpp"
#include "vault/database.hpp"
#include "sync/generation.hpp"
#include "vault/state.hpp"

namespace {

using namespace tallowmere;
using bridge::Response;

class NoApp final : public bridge::AppHandle {
 public:
  std::string data_dir() const override { return "/nonexistent/data"; }
  std::string downloads_dir() const override { return "/nonexistent/downloads"; }
  std::string app_group_dir() const override { return "/nonexistent/group"; }
  void emit(const std::string&, const bridge::Json&) override {}
};

// Builds a dispatcher over a fresh vault database and an unlocked session. The generation guard
// belongs to the fixture, so a test can cancel or read it directly without touching the
// process-wide one that the second fixture uses. Tests queue work behind occupy_pool and let it go
// by setting unblock.
class SyncCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir.file("vault.sqlite3");
    ASSERT_TRUE(vault::initialize_database(path));
    // The state gets the fixture's own guard, which ties guard.cancel_pending() in a test to the
    // commands that find this state in the registry.
    vault_state = std::make_shared<vault::NativeVaultState>(path, guard);
    *vault_state->session().lock() = vault::UnlockedVault{"u", std::nullopt};
    auto states = std::make_shared<bridge::StateRegistry>();
    states->manage(vault_state);

    bridge::CommandTable table;
    vault_coordinator::register_icloud_commands(table);
    // Holds the only thread of the blocking pool until released.
    table.add("occupy_pool", bridge::Mode::Blocking, [this](const bridge::Context&) {
      // Blocks until a test calls unblock.set_value(). A promise takes a value only once, so each
      // test may release the pool a single time.
      release.wait();
      return Response::nothing();
    });
    auto authority = bridge::Authority::resolve({}, {});
    ASSERT_TRUE(authority) << authority.error();
    dispatcher = std::make_unique<bridge::Bridge>(std::make_shared<NoApp>(), states, std::move(table),
                                                  std::vector<bridge::Plugin>{}, std::move(*authority),
                                                  bridge::Bridge::Options{{1, 1}});
  }
  // The occupy_pool handler captures this and reads release, so the dispatcher goes first, while
  // the other members still exist.
  void TearDown() override { dispatcher.reset(); }

  // Sends a command as the main window would and returns a future for its answer. The callback may
  // run inside dispatch, as for a refused takeover, or later on a pool thread; the promise is
  // shared with it because it can outlive this call.
  std::future<Response> post(const std::string& command, const std::string& body) {
    auto answer = std::make_shared<std::promise<Response>>();
    auto future = answer->get_future();
    bridge::Request request;
    request.command = command;
    request.body = body;
    request.window_label = "main";
    // EXPECT, not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(dispatcher->dispatch(std::move(request), [answer](Response r) { answer->set_value(std::move(r)); }));
    return future;
  }

  vault_test::ScratchDir dir;
  icloud_bridge::GenerationGuard guard;
  std::shared_ptr<vault::NativeVaultState> vault_state;
  std::promise<void> unblock;
  std::shared_future<void> release = unblock.get_future().share();
  std::unique_ptr<bridge::Bridge> dispatcher;
};

// Polls without waiting. The future comes from a promise, so it is never deferred and a zero
// timeout tells plainly whether the answer has been set.
bool answered(const std::future<Response>& answer) {
  return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST_F(SyncCommands, APassOrRequestKeepsTheGenerationItWasCalledWith) {
  const std::string sync = R"({"workspaceId":"w"})";
  auto occupied = post("occupy_pool", "{}");
  auto queued_pass = post("icloud_vault_sync", sync);
  // A refused operation: without the generation of the call it would answer
  // INVALID_REQUEST instead of reaching the session check.
  auto queued_request = post("icloud_vault_request", R"({"request":"{\"version\":1,\"operation\":\"head\"}"})");
  guard.cancel_pending();  // the page's session reset, while both wait for the pool
  // Must come after the cancel: released earlier, the queued calls could run under the generation
  // they were called with and not be refused.
  unblock.set_value();
  occupied.get();
  // Pointers, because futures cannot be copied and get() uses each one up.
  for (auto* queued : {&queued_pass, &queued_request}) {
    const Response ended = queued->get();
    EXPECT_EQ(ended.kind, Response::Kind::Error);
    EXPECT_EQ(ended.body, icloud_bridge::kSessionChanged);
  }

  // Called after the cancel, the pass runs (the workspace has no binding).
  const Response fresh = post("icloud_vault_sync", sync).get();
  EXPECT_EQ(fresh.kind, Response::Kind::Json);
  EXPECT_EQ(fresh.body, R"({"state":"UNBOUND","dirty":false,"localRevision":null})");
}

TEST_F(SyncCommands, ATakeoverIsRefusedAsItArrivesEvenWithEveryPoolThreadBusy) {
  auto occupied = post("occupy_pool", "{}");
  const std::uint64_t before = guard.current();
  auto unconfirmed = post("icloud_vault_takeover", R"({"workspaceId":"w","confirmed":false})");
  EXPECT_TRUE(answered(unconfirmed)) << "answered without a thread of the pool";
  *vault_state->session().lock() = std::nullopt;  // locked
  // Confirmed this time, so the missing session is the only ground left for refusal.
  auto locked = post("icloud_vault_takeover", R"({"workspaceId":"w","confirmed":true})");
  EXPECT_TRUE(answered(locked));
  EXPECT_EQ(guard.current(), before) << "a refused takeover cancels nothing";
  unblock.set_value();
  occupied.get();
  const Response refusal = unconfirmed.get();
  EXPECT_EQ(refusal.kind, Response::Kind::Error);
  EXPECT_EQ(refusal.body, "ICLOUD_CONFIRMATION_REQUIRED");
  const Response no_session = locked.get();
  EXPECT_EQ(no_session.kind, Response::Kind::Error);
  EXPECT_EQ(no_session.body, icloud_bridge::kSessionChanged);
}

// A bound device on the process-wide generation, whose passes reach the
// scripted cloud, with one thread in the blocking pool.
class TakeoverOfARunningPass : public ::testing::Test {
 protected:
  void SetUp() override {
    auto states = std::make_shared<bridge::StateRegistry>();
    // Ownership moves to the registry, so device.state is empty from here on.
    states->manage(std::shared_ptr<vault::NativeVaultState>(std::move(device.state)));
    bridge::CommandTable table;
    vault_coordinator::register_icloud_commands(table);
    auto authority = bridge::Authority::resolve({}, {});
    ASSERT_TRUE(authority) << authority.error();
    dispatcher = std::make_unique<bridge::Bridge>(std::make_shared<NoApp>(), states, std::move(table),
                                                  std::vector<bridge::Plugin>{}, std::move(*authority),
                                                  bridge::Bridge::Options{{1, 1}});
  }
  void TearDown() override {
    // The scripted cloud never answers a held request by itself, so a pass still waiting on one
    // has to be cancelled before the dispatcher goes.
    icloud_bridge::cancel_pending();  // whatever still waits on the cloud
    dispatcher.reset();
  }
  std::future<Response> post(const std::string& command, const std::string& body) {
    auto answer = std::make_shared<std::promise<Response>>();
    auto future = answer->get_future();
    bridge::Request request;
    request.command = command;
    request.body = body;
    request.window_label = "main";
    EXPECT_TRUE(dispatcher->dispatch(std::move(request), [answer](Response r) { answer->set_value(std::move(r)); }));
    return future;
  }

  // Declared before the dispatcher so that it is destroyed after it: the transport functions reach
  // the cloud through a static pointer that its destructor clears.
  sync_test::Device device{vault_sync::Mode::Edit, false, false};
  std::unique_ptr<bridge::Bridge> dispatcher;
};

TEST_F(TakeoverOfARunningPass, ItsCancelEndsThePassThatHoldsTheOnlyPoolThread) {
  // Set before the first post, as the cloud's thread reads it. A hold catches one request only:
  // the pass's status is kept waiting, and a later status is answered normally.
  device.cloud.hold = {"status"};
  auto running = post("icloud_vault_sync", R"({"workspaceId":"w"})");
  // Without this wait the takeover could arrive before the pass had reached the cloud, and there
  // would be no held request to cancel.
  device.cloud.wait_held();
  const int cancels = device.cloud.cancels();
  auto takeover = post("icloud_vault_takeover", R"({"workspaceId":"w","confirmed":true})");
  // Read before either future is waited on, so the cancel must have happened inside dispatch. The
  // takeover's own work cannot have made it, as the pool's one thread was taken by the pass.
  ASSERT_EQ(device.cloud.cancels(), cancels + 1) << "the running pass was cancelled as the takeover arrived";
  const Response ended = running.get();
  EXPECT_EQ(ended.kind, Response::Kind::Error);
  EXPECT_EQ(ended.body, icloud_bridge::kSessionChanged);
  const Response claimed = takeover.get();
  ASSERT_EQ(claimed.kind, Response::Kind::Json) << claimed.body;
  // An absent state reads as an empty string and fails the comparison instead of throwing.
  EXPECT_EQ(nlohmann::json::parse(claimed.body).value("state", ""), "EDITOR_CLAIMED");
  EXPECT_EQ(device.mode_after(), "EDIT");
}

}  // namespace
