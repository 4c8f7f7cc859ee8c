/*
 * Runs the probe executable as a child process and checks its line protocol, its exit codes and
 * what it prints when start-up fails; a last test inspects the command table, plugins and
 * permissions directly, without a process. Each process test gets its own temporary folder, and
 * the probe is talked to through call() until finish() closes its input and collects the exit
 * status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "commands.hpp"
#include "probe_client.hpp"

namespace tallowmere::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Creates a folder per test and removes it afterwards. A Probe declared in a test body is
// destroyed, and its process waited for, before TearDown deletes the files.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallowmere-probe-XXXXXX";
    root = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(ProbeTest, AnswersEachRequestLineInOrder) {
#if !TALLOWMERE_TEST_BUILD
  // Returns from the test at this point, so no probe is started in builds without these commands.
  GTEST_SKIP() << "uses the test-only commands";
#endif
  testing::Probe probe({"--data-dir", (root / "data").string()});
  EXPECT_EQ(probe.call({{"cmd", "test_echo"}, {"args", {{"value", {{"b", {1, "two", nullptr}}, {"a", true}}}}}}),
            Json::parse(R"({"ok":true,"value":{"a":true,"b":[1,"two",null]}})"));
  EXPECT_EQ(probe.call({{"cmd", "test_echo"}, {"args", Json::object()}}),
            Json::parse(R"({"ok":false,"error":"command test_echo missing required key value"})"));
  // Raw bytes in and out, including bytes that are not UTF-8.
  EXPECT_EQ(probe.call({{"cmd", "test_echo_raw"}, {"body", "AP/+gA=="}}),
            Json::parse(R"({"ok":true,"bytes":"AP/+gA=="})"));
  EXPECT_EQ(probe.call({{"cmd", "test_echo_raw"}, {"body", ""}}), Json::parse(R"({"ok":true,"bytes":""})"));
  // The header makes the command fail with its value as the error text, which shows that headers
  // arrive and that command errors are passed on unchanged.
  EXPECT_EQ(probe.call({{"cmd", "test_echo_raw"}, {"body", "AA=="}, {"headers", {{"X-Test-Fail", "PRIVATE_VAULT_WRITE_CONFLICT"}}}}),
            Json::parse(R"({"ok":false,"error":"PRIVATE_VAULT_WRITE_CONFLICT"})"));
  // Command names are case-sensitive.
  EXPECT_EQ(probe.call({{"cmd", "Test_echo"}, {"args", {{"value", 1}}}}),
            Json::parse(R"({"ok":false,"error":"Command Test_echo not found"})"));
  EXPECT_EQ(probe.call({{"cmd", "plugin:network-status|get_status"}}),
            Json::parse(R"({"ok":true,"value":{"kind":"unknown"}})"));
  // The command that just succeeded is refused for another window, so permission depends on the
  // window as well as the name.
  EXPECT_EQ(probe.call({{"cmd", "plugin:network-status|get_status"}, {"window", "settings"}}),
            Json::parse(R"({"ok":false,"error":"Command plugin:network-status|get_status not allowed by ACL"})"));
  Json bad = probe.call_line("{\"cmd\":");
  EXPECT_EQ(bad["ok"], false);
  // Only the prefix is fixed; the rest of the message is left open.
  EXPECT_TRUE(bad["error"].get<std::string>().starts_with("probe: ")) << bad;
  // "B" has the value 1, so "AB==" leaves non-zero bits after its only byte and is not canonical.
  EXPECT_EQ(probe.call({{"cmd", "test_echo_raw"}, {"body", "AB=="}})["error"], "probe: \"body\" is not canonical base64");
  // Still serving after malformed lines.
  EXPECT_EQ(probe.call({{"cmd", "test_echo"}, {"args", {{"value", 7}}}}), Json::parse(R"({"ok":true,"value":7})"));
  EXPECT_EQ(probe.finish(), 0);
  EXPECT_TRUE(probe.events().empty());
  // Nothing in this test creates the database, so its presence shows that the probe ran the setup
  // in the given folder.
  EXPECT_TRUE(fs::is_regular_file(root / "data" / "tallowmere-private-vault.sqlite3"));
}

TEST_F(ProbeTest, SetupFailureIsPrintedAndExitsNonZero) {
  // A directory under the database's name makes opening it fail.
  fs::create_directories(root / "tallowmere-private-vault.sqlite3");
  testing::Probe probe({"--data-dir", root.string()});
  // The probe ends without answering, which call() reports as null.
  EXPECT_TRUE(probe.call({{"cmd", "test_echo"}, {"args", {{"value", 1}}}}).is_null());
  // Waiting for the exit comes first, so the error output read below is complete.
  EXPECT_EQ(probe.finish(), 1);
  std::string printed = probe.stderr_text();
  const std::string prefix = "Failed to setup app: error encountered during setup hook: ";
  EXPECT_TRUE(printed.starts_with(prefix)) << printed;
  // The extra 1 stands for the closing newline, so at least one character of cause must follow the
  // prefix.
  EXPECT_GT(printed.size(), prefix.size() + 1) << "the cause follows the prefix";
  EXPECT_TRUE(printed.ends_with("\n"));
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line";
}

TEST_F(ProbeTest, RefusesToRunWithoutADataDirectory) {
  testing::Probe probe({"--downloads-dir", root.string()});
  // Exit status 2 marks wrong usage, apart from the 1 of a failed setup.
  EXPECT_EQ(probe.finish(), 2);
  EXPECT_NE(probe.stderr_text().find("usage: tallowmere-probe --data-dir DIR"), std::string::npos);
}

TEST(CommandsTest, TableAndPluginsOfTheBuiltModules) {
  auto table = command_table();
  for (const auto& name : table.names())
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << name;
  for (const char* name : {"test_echo", "test_echo_raw"}) {
    auto row = table.find(name);
#if TALLOWMERE_TEST_BUILD
    ASSERT_TRUE(row) << name;
    EXPECT_EQ(row->mode, bridge::Mode::Async) << name;
#else
    EXPECT_FALSE(row) << name;
#endif
  }
  std::vector<std::string> plugin_names;
  for (const auto& p : plugins()) plugin_names.push_back(p.name);
  // Registered in this order, whichever of them are built.
  const std::vector<std::string> order = {"process", "updater", "single-instance", "opener",
                                          "deep-link", "http",    "network-status",  "widgets"};
  // The position only moves forward, so a plugin that is not built is skipped, while an unknown,
  // repeated or misplaced one runs to the end of the list. The check for the end must come before
  // the step past the match.
  auto next = order.begin();
  for (const auto& name : plugin_names) {
    next = std::find(next, order.end(), name);
    ASSERT_NE(next, order.end()) << name << " is unknown or out of order";
    ++next;
  }
  EXPECT_NE(std::find(plugin_names.begin(), plugin_names.end(), "network-status"), plugin_names.end());
  // Resolving combines the plugins' manifests with the app's capabilities. The total below is
  // exact (3 + 2 + 1 + 4 + 2 + 1 + 5 = 18), so a permission gained by accident fails the test just
  // like a lost one.
  auto authority = bridge::Authority::resolve(plugin_manifests(), capabilities());
  ASSERT_TRUE(authority) << authority.error();
  for (const char* command : {"get_status", "register_listener", "remove_listener"})
    EXPECT_TRUE(authority->allows("main", "network-status", command)) << command;
  for (const char* command : {"set_snapshot", "clear_snapshot"})
    EXPECT_TRUE(authority->allows("main", "widgets", command)) << command;
  // network-status 3, widgets 2, process 1, updater 4, opener 2, deep-link 1, http 5.
  EXPECT_EQ(authority->size(), 18u);
}

}  // namespace
}  // namespace tallowmere::app
