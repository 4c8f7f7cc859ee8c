// The deep-link plugin ("deep-link") for the scheme "tallowmere".
//
// The desktop entry installed for the program declares the scheme handler
// (x-scheme-handler/tallowmere), so the system starts the program with the
// link as an argument. Links in the first launch's arguments become the
// current links (`get_current`); a later launch hands its arguments to the
// running instance (single instance), whose links become current and reach
// the page as the event "deep-link://new-url" with the list of links.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/plugin.hpp"
#include "bridge/table.hpp"

namespace tallowmere::plugins {

inline constexpr const char* kDeepLinkPluginName = "deep-link";
inline constexpr const char* kDeepLinkScheme = "tallowmere";
inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// The arguments (after argv[0]) that are links of the scheme, in order.
std::vector<std::string> deep_links_in(const std::vector<std::string>& argv);

// Managed state of the plugin (registered by its set-up step).
class DeepLinks {
 public:
  explicit DeepLinks(std::vector<std::string> launch_links);
  // The most recent links, or none.
  std::optional<std::vector<std::string>> current() const;
  // A later launch's arguments: its links become current and are emitted.
  // Answers the links found.
  std::vector<std::string> open(const std::vector<std::string>& argv, bridge::AppHandle& app);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

// `launch_argv`: this process's arguments.
bridge::Plugin make_deep_link_plugin(std::vector<std::string> launch_argv);

// For the single-instance callback: hands a later launch's arguments to the
// plugin's state when it is registered.
void deliver_second_launch(bridge::StateRegistry& states, bridge::AppHandle& app,
                           const std::vector<std::string>& argv);

#if TALLOWMERE_TEST_BUILD
// Test build only: the application command `test_report_deep_link` {url}
// prints "deep-link-received <url as JSON>" on standard output, and the page
// script that calls it for each link the page receives, with
// "page-ready:<address>" once the page has loaded and "launch:<link>" for
// each link get_current answers then.
void register_deep_link_test_commands(bridge::CommandTable& table);
std::string deep_link_report_script();
#endif

}  // namespace tallowmere::plugins
