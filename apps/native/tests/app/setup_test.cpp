/*
 * Checks the start-up sequence in run_setup: it resolves the data directory, creates it and the
 * database file with private modes, then runs the steps in a fixed order. The first error ends the
 * sequence and is handed back as text, with no later step run. Tests replace single members of
 * SetupSteps to record the order or cause a failure, and use the built-in steps elsewhere. Each
 * test works in its own temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "common/sqlite.hpp"
#include "setup.hpp"

namespace tallowmere::app {
namespace {

namespace fs = std::filesystem;

// The smallest app handle setup can run on: all its directories derive from one given path, and
// emitted events are dropped.
class DirApp final : public bridge::AppHandle {
 public:
  explicit DirApp(std::string dir) : dir_(std::move(dir)) {}
  std::string data_dir() const override { return dir_; }
  std::string downloads_dir() const override { return dir_ + "/downloads"; }
  std::string app_group_dir() const override { return dir_ + "/group"; }
  void emit(const std::string&, const bridge::Json&) override {}

 private:
  std::string dir_;
};

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask keeps the permission bits along with set-user-ID, set-group-ID and sticky, and drops
  // the file type. If stat fails, the zeroed struct gives 0, which matches none of the expected
  // modes.
  return st.st_mode & 07777;
}

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallowmere-setup-XXXXXX";
    root = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
  bridge::StateRegistry states;
};

TEST_F(SetupTest, FirstStartCreatesPrivateDirectoryAndDatabaseFile) {
  // Neither level exists yet, so setup has to create the parent as well, and both must come out as
  // 0700.
  fs::path dir = root / "share" / "com.brannoway.app";
  DirApp app(dir.string());
  auto r = run_setup(app, states);
  ASSERT_TRUE(r) << r.error();
  fs::path db = dir / "tallowmere-private-vault.sqlite3";
  EXPECT_EQ(mode_of(root / "share"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(db), 0600u);
  auto opened = sqlite::Database::open(db.string(), kSetupOpenFlags);
  ASSERT_TRUE(opened) << opened.error();
  // SQLite reads a file only when a statement needs it, so opening alone would not show that this
  // is a usable database.
  EXPECT_TRUE(opened->exec("SELECT count(*) FROM sqlite_schema"));

  // A second start finds everything in place and leaves it alone.
  fs::permissions(root / "share", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The parent was widened to 0750 just before. Modes are set only on what setup creates, so an
  // existing directory keeps its own.
  ASSERT_TRUE(run_setup(app, states));
  EXPECT_EQ(mode_of(root / "share"), 0750u);
  EXPECT_EQ(mode_of(db), 0600u);
}

TEST_F(SetupTest, SetupsStartedTogetherOnOneFolderAllSucceed) {
  // Several starts at once (a second launch racing the hand-over, the probe,
  // tests): each waits for the others' locks instead of failing with
  // "database is locked".
  constexpr int kRounds = 30, kStarts = 8;
  std::vector<std::string> failures;
  std::mutex failures_mutex;
  // Each round uses a new folder, because the race is in creating the directory and the database,
  // which happens once per folder. In all 30 * 8 = 240 setups run.
  for (int round = 0; round < kRounds; ++round) {
    DirApp app((root / ("round-" + std::to_string(round))).string());
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i) {
      starts.emplace_back([&] {
        // A registry per thread leaves the folder, with the database in it, as what the starts
        // compete for.
        bridge::StateRegistry own;
        auto r = run_setup(app, own);
        if (!r) {
          // The list is shared by all threads of a round, so it is written under the lock.
          std::lock_guard lock(failures_mutex);
          failures.push_back(r.error());
        }
      });
    }
    // The threads hold app by reference, so they must end before the round does.
    for (auto& start : starts) start.join();
  }
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRounds * kStarts
                                << " failed, the first: " << failures.front();
}

TEST_F(SetupTest, DirectoryInPlaceOfTheDatabaseStopsStartUp) {
  fs::create_directories(root / "tallowmere-private-vault.sqlite3");
  DirApp app(root.string());
  bool later_step_ran = false;
  SetupSteps steps;
  // Only this step is replaced. It comes after the database is opened, so the flag staying false
  // shows that the sequence stopped there.
  steps.manage_native_vault_state = [&](bridge::StateRegistry&, const std::string&) { later_step_ran = true; };
  auto r = run_setup(app, states, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unable to open database file");
  EXPECT_EQ(setup_failure_line(r.error()),
            "Failed to setup app: error encountered during setup hook: unable to open database file");
  EXPECT_FALSE(later_step_ran);
}

TEST_F(SetupTest, DataDirectoryThatIsAFileStopsStartUp) {
  std::ofstream(root / "taken") << "x";
  DirApp app((root / "taken" / "app").string());
  auto r = run_setup(app, states);
  ASSERT_FALSE(r);
  // The error names the component that is a file, not the full path that was asked for.
  EXPECT_EQ(r.error(), "Not a directory: " + (root / "taken").string());
}

TEST_F(SetupTest, UnresolvableDataDirectoryStopsStartUpWithTheResolversError) {
  // data_dir() gives an empty path while resolve_data_dir() gives the reason, so the expected
  // message can come only from the resolver.
  class NoHome final : public bridge::AppHandle {
   public:
    std::string data_dir() const override { return {}; }
    std::expected<std::string, std::string> resolve_data_dir() const override {
      return std::unexpected(std::string("unable to resolve the home directory"));
    }
    std::string downloads_dir() const override { return {}; }
    std::string app_group_dir() const override { return {}; }
    void emit(const std::string&, const bridge::Json&) override {}
  } app;
  // Shows that no database step runs without a directory, where it would have no proper path to
  // work on.
  bool database_step_ran = false;
  SetupSteps steps;
  steps.initialize_database = [&](const std::string&) -> std::expected<void, std::string> {
    database_step_ran = true;
    return {};
  };
  auto r = run_setup(app, states, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(setup_failure_line(r.error()),
            "Failed to setup app: error encountered during setup hook: unable to resolve the home directory");
  EXPECT_FALSE(database_step_ran);
}

TEST_F(SetupTest, StepsRunInOrderOnTheSameFileAndStopAtTheFirstFailure) {
  DirApp app(root.string());
  std::string expected_path = (root / "tallowmere-private-vault.sqlite3").string();
  std::vector<std::string> order;
  SetupSteps steps;
  steps.initialize_database = [&](const std::string& path) -> std::expected<void, std::string> {
    order.push_back("database");
    EXPECT_EQ(path, expected_path);
    // Creates a real table, so that the next step can prove it works on the same file. IF NOT
    // EXISTS lets the step run again in the second half of the test.
    auto db = sqlite::Database::open(path, kSetupOpenFlags);
    if (!db) return std::unexpected(db.error());
    return db->exec("CREATE TABLE IF NOT EXISTS vault_probe(x)");
  };
  steps.initialize_mcp_tables = [&](sqlite::Database& db) -> std::expected<void, std::string> {
    order.push_back("mcp tables");
    // Sees the vault's tables: same file, created before.
    auto stmt = db.prepare("SELECT count(*) FROM vault_probe");
    // Preparing is enough: SQLite looks up table names while compiling a statement, so a missing
    // vault_probe fails here without a query being run.
    if (!stmt) return std::unexpected(stmt.error());
    return {};
  };
  steps.manage_local_mcp_state = [&](bridge::StateRegistry&, const std::string& path) {
    order.push_back("mcp state");
    EXPECT_EQ(path, expected_path);
  };
  steps.manage_native_vault_state = [&](bridge::StateRegistry&, const std::string&) { order.push_back("vault state"); };
  steps.start_mcp_if_enabled = [&](bridge::AppHandle& handle, bridge::StateRegistry&) {
    // Comparing addresses makes sure the step receives the caller's own handle.
    EXPECT_EQ(&handle, &app);
    order.push_back("start");
  };
  auto r = run_setup(app, states, steps);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(order, (std::vector<std::string>{"database", "mcp tables", "mcp state", "vault state", "start"}));

  // The second run starts with an empty record and keeps the other steps, replacing only the one
  // that is to fail.
  order.clear();
  steps.initialize_mcp_tables = [&](sqlite::Database&) -> std::expected<void, std::string> {
    order.push_back("mcp tables");
    return std::unexpected("table local_mcp_log is malformed");
  };
  r = run_setup(app, states, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "table local_mcp_log is malformed");
  // The database step comes before the failure and so appears again; the two state steps and the
  // start must not.
  EXPECT_EQ(order, (std::vector<std::string>{"database", "mcp tables"})) << "no state is registered after a failure";
}

}  // namespace
}  // namespace tallowmere::app
