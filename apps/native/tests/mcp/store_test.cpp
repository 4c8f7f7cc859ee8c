/*
 * Exercises the SQLite-backed store on a real database file: table set-up and upgrade, settings,
 * the capped event log, and the time, id and hash helpers. The fixture gives each test a fresh
 * file and an open connection, and tests that need the tables call initialize_tables themselves.
 * Results are mostly checked with raw SQL through count(), which sees the rows as stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/time.hpp"
#include "mcp/store.hpp"

namespace tallowmere::local_mcp {
namespace {

namespace fs = std::filesystem;

class McpStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallowmere-mcp-store-XXXXXX";
    root = ::mkdtemp(pattern);
    path = (root / "db.sqlite3").string();
    auto opened = open_connection(path);
    ASSERT_TRUE(opened) << opened.error();
    db = std::move(*opened);
  }
  // Replaces the handle first, so the connection is let go before its directory is deleted.
  void TearDown() override {
    db = sqlite::Database();
    fs::remove_all(root);
  }
  // Reads the first column of the first row, so it serves COUNT, MIN and a plain column alike. A
  // step error and an empty result both fail the second expectation.
  std::int64_t count(const std::string& sql) {
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->step().value_or(false));
    return stmt->column_int64(0);
  }
  fs::path root;
  std::string path;
  sqlite::Database db;
};

TEST_F(McpStoreTest, OlderConsentTableGainsScenarioWriteOnce) {
  // The table must exist without allow_scenario_write before initialize_tables runs, or there
  // would be nothing to upgrade.
  ASSERT_TRUE(db.exec(
      "CREATE TABLE local_mcp_consents (user_id TEXT NOT NULL, workspace_id TEXT NOT NULL, "
      "workspace_name TEXT NOT NULL, version TEXT NOT NULL, accepted_at TEXT NOT NULL, "
      "PRIMARY KEY (user_id, workspace_id));"
      "INSERT INTO local_mcp_consents VALUES ('u','w','W','v','2026-12-07T09:15:02Z');"));
  ASSERT_TRUE(initialize_tables(db));
  // SQLite rejects adding a column that already exists, so the upgrade has to look before it
  // alters.
  ASSERT_TRUE(initialize_tables(db)) << "a second start changes nothing";
  EXPECT_EQ(count("SELECT allow_scenario_write FROM local_mcp_consents WHERE user_id = 'u'"), 0);
  auto columns = db.table_columns("local_mcp_consents", false);
  ASSERT_TRUE(columns);
  EXPECT_EQ(std::count(columns->begin(), columns->end(), "allow_scenario_write"), 1);
  // Tokens are unique.
  const char* insert =
      "INSERT INTO local_mcp_clients (id, user_id, workspace_id, workspace_name, name, token_hash, created_at) "
      "VALUES ('%s', 'u', 'w', 'W', 'n', 'same', 't')";
  char sql[512];
  // The two rows differ only in id, so the UNIQUE error below cannot come from the id.
  std::snprintf(sql, sizeof sql, insert, "a");
  ASSERT_TRUE(db.exec(sql));
  std::snprintf(sql, sizeof sql, insert, "b");
  auto second = db.exec(sql);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("UNIQUE"), std::string::npos) << second.error();
}

TEST_F(McpStoreTest, SettingsReadBackAndMissingIsNothing) {
  ASSERT_TRUE(initialize_tables(db));
  auto missing = setting(db, "enabled");
  // Two layers: the call succeeds, and the optional inside it is empty.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  ASSERT_TRUE(set_setting(db, "enabled", "1"));
  ASSERT_TRUE(set_setting(db, "enabled", "0"));
  EXPECT_EQ(setting(db, "enabled").value(), std::optional<std::string>("0"));
}

TEST_F(McpStoreTest, LogKeepsTheNewest500RowsOfAllUsersAndNothingOlderThan30Days) {
  ASSERT_TRUE(initialize_tables(db));
  // SQLite has no nested BEGIN, so log_event must also work inside a caller's transaction.
  ASSERT_TRUE(db.exec("BEGIN"));
  for (int i = 0; i < 500; ++i)
    ASSERT_TRUE(log_event(db, i % 2 ? "a" : "b", "Brannoway", "W", "PAIRED", std::nullopt, true));
  ASSERT_TRUE(db.exec("COMMIT"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_mcp_log"), 500);
  EXPECT_EQ(count("SELECT MIN(id) FROM local_mcp_log"), 1);
  // Row 501 comes from a third user, yet id 1 goes, leaving ids 2 to 501.
  ASSERT_TRUE(log_event(db, "c", "App", "W", "TOOL_CALL", std::string("get_accounts"), false));
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_mcp_log"), 500);
  EXPECT_EQ(count("SELECT MIN(id) FROM local_mcp_log"), 2) << "the oldest row goes";
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_mcp_log WHERE tool = 'get_accounts' AND success = 0"), 1);

  // Age: a row 30 days and 1 second old goes with the next write; one just
  // under 30 days stays.
  ASSERT_TRUE(db.exec("DELETE FROM local_mcp_log"));
  auto at = [](long seconds_ago) {
    return common::rfc3339_seconds(common::now() - std::chrono::seconds(seconds_ago));
  };
  // 30 days are 2,592,000 seconds. The second row has 10 seconds to spare, so a slow run does not
  // age it out.
  for (auto [ago, user] : {std::pair{2'592'001L, "old"}, std::pair{2'591'990L, "recent"}}) {
    auto stmt = db.prepare(
        "INSERT INTO local_mcp_log (at, user_id, client_name, workspace_name, event, tool, success) "
        "VALUES (?1, ?2, 'Brannoway', '', 'PAIRED', NULL, 1)");
    ASSERT_TRUE(stmt);
    std::string when = at(ago);
    stmt->bind_text(1, when).bind_text(2, user);
    ASSERT_TRUE(stmt->run());
  }
  ASSERT_TRUE(log_event(db, "new", "Brannoway", "", "CONSENT_WITHDRAWN", std::nullopt, true));
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_mcp_log WHERE user_id = 'old'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_mcp_log WHERE user_id IN ('recent', 'new')"), 2);
}

TEST_F(McpStoreTest, TimeIdsAndHashes) {
  std::string t = now();
  // As in 2026-12-07T09:15:02Z: 10 for the date, 1 for T, 8 for the time, 1 for Z.
  EXPECT_EQ(t.size(), 20u);
  EXPECT_TRUE(common::parse_rfc3339(t).has_value());
  EXPECT_EQ(t.back(), 'Z');
  auto a = new_id(), b = new_id();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 16u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_EQ(hash_token("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A digest with leading bytes below 16 still gives two digits per byte.
  EXPECT_EQ(hash_token("").size(), 64u);
  // This digest holds the bytes 0b and 09; without zero padding it would come out 62 digits long.
  EXPECT_EQ(hash_token("39"), "0b918943df0962bc7a1824c0555a389347b4febdc7cf9d1254406d80ce44e3f9");
}

}  // namespace
}  // namespace tallowmere::local_mcp
