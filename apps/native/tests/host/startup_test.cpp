// The program's start-up pieces; they need the GUI build.
#if __has_include(<webkit2/webkit2.h>)

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "focus.hpp"
#include "host/app.hpp"
#include "run.hpp"
#include "setup.hpp"

namespace {

using tallowmere::host::Status;

// Checks the start-up pieces without a display: focusing the main window against fakes, then the
// generated context, the configuration checks, the builder and the plugin name rule. FakeApp and
// the FakeWindow inside it write to one shared call list, so a test can compare the order of steps
// across both objects as a single sequence. A test sets a failure text before it calls
// focus_main_window; an empty text means that step succeeds. The remaining tests use the real
// context and change copies of it.
class FakeWindow final : public tallowmere::host::Window {
 public:
  explicit FakeWindow(std::vector<std::string>& calls) : calls_(calls) {}
  const std::string& label() const override { return label_; }
  Status unminimize() override { return step("unminimize", fail_unminimize); }
  Status show() override { return step("show", fail_show); }
  Status set_focus() override { return step("set_focus", fail_focus); }
  std::string fail_unminimize, fail_show, fail_focus;

 private:
  // The call is recorded before its outcome is chosen, so a step that fails still shows up in the
  // list.
  Status step(const char* name, const std::string& failure) {
    calls_.push_back(name);
    if (failure.empty()) return {};
    return std::unexpected(failure);
  }
  // Refers to the list owned by the enclosing FakeApp, so a window must not outlive it.
  std::vector<std::string>& calls_;
  std::string label_ = "main";
};

class FakeApp final : public tallowmere::host::AppControl {
 public:
  Status show() override {
    calls.push_back("app.show");
    if (fail_show.empty()) return {};
    return std::unexpected(fail_show);
  }
  tallowmere::host::Window* get_window(std::string_view label) override {
    calls.push_back("get_window " + std::string(label));
    // The pointer stays owned by this fake and is valid only as long as the fake lives.
    return has_main ? &window : nullptr;
  }
  std::vector<std::string> calls;
  // Stands below calls because members are built in declaration order and the window takes a
  // reference to that list.
  FakeWindow window{calls};
  bool has_main = true;
  std::string fail_show;
};

TEST(FocusMainWindow, ShowsTheAppThenUnminimisesShowsAndFocusesMain) {
  FakeApp app;
  std::ostringstream err;
  tallowmere::app::focus_main_window(app, err);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"app.show", "get_window main", "unminimize", "show", "set_focus"}));
  EXPECT_EQ(err.str(), "");
}

TEST(FocusMainWindow, EveryStepIsAskedAndEachFailurePrintedInOrder) {
  FakeApp app;
  // The window's own show is left working between two failing steps, so three lines are expected
  // and none for it.
  app.fail_show = "no display connection";
  app.window.fail_unminimize = "u";
  app.window.fail_focus = "f";
  std::ostringstream err;
  tallowmere::app::focus_main_window(app, err);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"app.show", "get_window main", "unminimize", "show", "set_focus"}));
  EXPECT_EQ(err.str(),
            "Failed to show Brannoway application: no display connection\n"
            "Failed to bring Brannoway window to the foreground: u\n"
            "Failed to bring Brannoway window to the foreground: f\n");
}

TEST(FocusMainWindow, OnlyUnminimiseFailingPrintsExactlyOneLine) {
  FakeApp app;
  app.window.fail_unminimize = "the window is closing";
  std::ostringstream err;
  tallowmere::app::focus_main_window(app, err);
  EXPECT_EQ(err.str(), "Failed to bring Brannoway window to the foreground: the window is closing\n");
}

TEST(FocusMainWindow, WithoutAMainWindowOnlyTheAppIsShown) {
  FakeApp app;
  app.has_main = false;
  std::ostringstream err;
  tallowmere::app::focus_main_window(app, err);
  // A null window ends the sequence after the lookup, and its absence is not reported as an error.
  EXPECT_EQ(app.calls, (std::vector<std::string>{"app.show", "get_window main"}));
  EXPECT_EQ(err.str(), "");
}

TEST(Startup, GeneratedContextDescribesTheMainWindowAndTheWebInterface) {
  auto context = tallowmere::app::generate_context();
  const auto& config = context.config;
  EXPECT_EQ(config.product_name, "Brannoway");
  EXPECT_EQ(config.version, "0.1.246");
  EXPECT_EQ(config.identifier, "com.brannoway.app");
  // Stops the test here on a wrong count, since windows[0] is read next.
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Brannoway");
  EXPECT_EQ(main.page, "/");
  EXPECT_EQ(std::vector<int>({main.width, main.height, main.min_width, main.min_height}),
            std::vector<int>({1440, 960, 360, 640}));
  EXPECT_NE(context.assets.find("/index.html"), nullptr);
  // The check answers with the text of a problem, so false means that none was found.
  EXPECT_FALSE(tallowmere::host::validate_config(config));
}

TEST(Startup, ConfigurationProblemsAreNamed) {
  // A valid configuration that is copied for each case, so the one change made is the only
  // possible cause of a complaint.
  auto base = tallowmere::app::generate_context().config;
  struct Case {
    const char* expect;
    // Lambdas without captures convert to this pointer type, which also settles what their auto
    // parameter is.
    void (*change)(tallowmere::host::Config&);
  } cases[] = {
      {"not a valid application identifier", [](auto& c) { c.identifier = "brannoway"; }},
      {"used twice", [](auto& c) { c.windows.push_back(c.windows[0]); }},
      {"smaller than its minimum size", [](auto& c) { c.windows[0].min_width = 2000; }},
      {"has no size", [](auto& c) { c.windows[0].height = 0; }},
      {"has no page path", [](auto& c) { c.windows[0].page = "index.html"; }},
      {"product name is empty", [](auto& c) { c.product_name.clear(); }},
  };
  for (const auto& c : cases) {
    auto config = base;
    c.change(config);
    // An accepted configuration becomes empty text here, in which the expected words cannot be
    // found, so the case fails.
    EXPECT_NE(tallowmere::host::validate_config(config).value_or("").find(c.expect), std::string::npos) << c.expect;
  }
}

TEST(Startup, BuildingRefusesBadPluginsAndAMissingDispatcher) {
  auto dispatch = [](tallowmere::bridge::Request, tallowmere::bridge::Responder) { return false; };
  {
    tallowmere::host::Builder builder;
    builder.plugin({.name = "network-status", .setup = {}, .on_second_instance = {}});
    builder.plugin({.name = "network-status", .setup = {}, .on_second_instance = {}});
    // With a dispatcher installed, the repeated name is the only reason left to refuse.
    builder.invoke_handler(dispatch);
    auto app = builder.build(tallowmere::app::generate_context());
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), "plugin network-status is registered twice");
  }
  {
    tallowmere::host::Builder builder;
    auto app = builder.build(tallowmere::app::generate_context());
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), "no command dispatcher is installed");
  }
  {
    tallowmere::host::Builder builder;
    builder.invoke_handler(dispatch);
    EXPECT_TRUE(builder.build(tallowmere::app::generate_context()));
  }
  // Empty, upper case, a space, a leading digit, a colon and a bar; widgets2 below shows that a
  // digit is fine later in the name.
  for (const char* bad : {"", "Network", "net status", "1st", "net:status", "net|status"}) {
    EXPECT_TRUE(tallowmere::host::check_plugin_name(bad)) << bad;
  }
  EXPECT_FALSE(tallowmere::host::check_plugin_name("single-instance"));
  EXPECT_FALSE(tallowmere::host::check_plugin_name("widgets2"));
}

// Two separate functions word this line, and comparing them keeps the texts from drifting apart.
TEST(Startup, SetupFailureLineIsTheOneTheCoreDocuments) {
  EXPECT_EQ(tallowmere::host::setup_failure_message("unable to open database file"),
            tallowmere::app::setup_failure_line("unable to open database file"));
}

}  // namespace

#endif
