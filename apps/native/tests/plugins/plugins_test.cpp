// The capability table as the program builds it, the opener's scope, deep
// links from launch arguments and the atomic replacement of the program file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "commands.hpp"
#include "host_plugins/deep_link.hpp"
#include "host_plugins/opener.hpp"
#include "host_plugins/updater.hpp"
#include "plugin_fixture.hpp"

namespace tallowmere::plugins {
namespace {

using bridge::Json;

// Checks the permission table, the opener, deep links and file replacement through their public
// functions. The first two tests resolve the program's own manifests and capabilities and then
// send ungranted commands through the assembled bridge. The opener and deep-link tests go through
// PluginRunner, which calls the handler directly, so a refusal there comes from the plugin itself
// and not from the permission table. The last test works on a real file in a temporary directory
// that it removes at the end.
TEST(Capabilities, TheMainWindowGetsExactlyTheGrantedPluginCommands) {
  auto authority = bridge::Authority::resolve(app::plugin_manifests(), app::capabilities());
  ASSERT_TRUE(authority.has_value()) << authority.error();
  struct Case {
    const char* plugin;
    const char* command;
    bool allowed;
  } cases[] = {
      {"process", "restart", true},          {"process", "exit", false},
      {"updater", "check", true},            {"updater", "download", true},
      {"updater", "install", true},          {"updater", "download_and_install", true},
      {"opener", "open_url", true},          {"opener", "reveal_item_in_dir", true},
      {"opener", "open_path", false},        {"deep-link", "get_current", true},
      {"deep-link", "register", false},      {"deep-link", "unregister", false},
      {"http", "fetch", true},               {"http", "fetch_send", true},
      {"http", "fetch_read_body", true},     {"http", "fetch_cancel", true},
      {"http", "fetch_cancel_body", true},   {"widgets", "set_snapshot", true},
      {"network-status", "get_status", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authority->allows("main", c.plugin, c.command), c.allowed) << c.plugin << "|" << c.command;
    // Grants belong to a window label: a label other than "main" gets none of these commands, not
    // even those that "main" may call.
    EXPECT_FALSE(authority->allows("automation-1", c.plugin, c.command)) << c.plugin << "|" << c.command;
  }
}

TEST(Capabilities, TheBridgeRefusesAnUngrantedCommandWithTheAclText) {
  auto bridge = app::make_bridge(std::make_shared<testing::RecordingApp>(), std::make_shared<bridge::StateRegistry>());
  for (const char* name : {"plugin:process|exit", "plugin:deep-link|register", "plugin:opener|open_path"}) {
    // The answer comes through a callback, so the test waits on a future. Each round needs a new
    // promise, because a promise can be set only once.
    std::promise<bridge::Response> answer;
    bridge::Request request{name, "{}", false, {}, "main"};
    // A false return leaves the test here, before it would wait for an answer that may not come.
    ASSERT_TRUE(bridge->dispatch(request, [&](bridge::Response r) { answer.set_value(std::move(r)); }));
    auto r = answer.get_future().get();
    EXPECT_EQ(r.body, std::string("Command ") + name + " not allowed by ACL");
  }
  std::vector<std::string> names;
  for (const auto& p : bridge->plugins()) names.push_back(p.name);
  // The order is compared too, so adding or moving a plugin means changing this list.
  EXPECT_EQ(names, (std::vector<std::string>{"process", "updater", "opener", "deep-link", "http", "network-status",
                                             "widgets"}));
}

TEST(Opener, OnlyHttpHttpsMailtoAndTelReachTheLauncher) {
  std::vector<std::string> launched;
  // Stands in for the system launcher: it records the URL and reports success, so nothing is
  // opened on the machine.
  testing::PluginRunner runner(make_opener_plugin([&](const std::string& url) -> std::expected<void, std::string> {
    launched.push_back(url);
    return {};
  }));
  // The last entry shows that the scheme is matched without regard to case.
  for (const char* url : {"https://example.test/help?x=1", "http://example.test", "mailto:help@example.test",
                          "tel:+48123456789", "HTTPS://example.test/"}) {
    EXPECT_TRUE(runner.call("open_url", Json{{"url", url}}).ok()) << url;
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "tallowmere://widget/fire", "ftp://x.test/",
                          "data:text/html,x", "/relative", "https://", "https://exa mple.test/", "mailto:",
                          "--help", ""}) {
    auto r = runner.call("open_url", Json{{"url", url}});
    EXPECT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.body, not_allowed_to_open_text(url));
  }
  // Five URLs were accepted above; a refused one that still reached the launcher would raise this
  // count.
  EXPECT_EQ(launched.size(), 5u);
  // The URL alone would pass, so it is the request for a particular program that is refused.
  EXPECT_FALSE(runner.call("open_url", Json{{"url", "https://example.test"}, {"with", "firefox"}}).ok());
}

TEST(DeepLinks, LaunchLinksAreCurrentAndLaterLaunchesAreEmitted) {
  testing::PluginRunner runner(
      make_deep_link_plugin({"/usr/bin/tallowmere-native", "--automation", "tallowmere://widget/dashboard"}));
  // The program path and the option are skipped, and only the link with the program's own scheme
  // is kept.
  EXPECT_EQ(Json::parse(runner.call("get_current", Json::object()).body),
            Json::array({"tallowmere://widget/dashboard"}));

  // An https address is no deep link, so this second launch emits nothing.
  deliver_second_launch(runner.states, runner.app, {"tallowmere-native", "--flag", "https://x.test"});
  EXPECT_TRUE(runner.app.taken().empty());
  deliver_second_launch(runner.states, runner.app, {"tallowmere-native", "TALLOWMERE://widget/fire"});
  auto events = runner.app.taken();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "deep-link://new-url");
  // The scheme matches in capitals as well, and the link is passed on as it was written.
  EXPECT_EQ(events[0].second, Json::array({"TALLOWMERE://widget/fire"}));
  // The newer link takes the place of the one from the first launch; the two are not collected.
  EXPECT_EQ(Json::parse(runner.call("get_current", Json::object()).body), Json::array({"TALLOWMERE://widget/fire"}));

  testing::PluginRunner none(make_deep_link_plugin({"tallowmere-native"}));
  // Without a link the answer is JSON null and not an empty array, a difference that callers can
  // see.
  EXPECT_EQ(none.call("get_current", Json::object()).body, "null");
}

TEST(ReplaceFile, TheNewContentReplacesTheFileAndKeepsItsMode) {
  auto dir = std::filesystem::temp_directory_path() / ("tallowmere-replace-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "program";
  std::ofstream(file) << "old";
  // A new file does not get this mode by default, so finding it afterwards shows that it was
  // carried over from the old file.
  std::filesystem::permissions(file, std::filesystem::perms(0750));
  ASSERT_TRUE(replace_file_atomically(file.string(), "new content").has_value());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "new content");
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0750));
  EXPECT_FALSE(replace_file_atomically((dir / "missing-dir" / "x").string(), "x").has_value());
  // Only "program" may remain: neither the replacement that worked nor the one that failed leaves
  // a temporary file, and the missing directory was not created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tallowmere::plugins
