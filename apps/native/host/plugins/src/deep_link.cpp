/*
 * Picks deep links out of command lines, keeps the latest set and serves it to the page.
 * make_deep_link_plugin fills a DeepLinks from the launch arguments and puts it in the state
 * registry, where deliver_second_launch finds it to hand over a later launch's arguments. Those
 * links replace the stored ones and go out as an event, while get_current reads the same object
 * under its mutex. Test builds add a command and a page script that report links on standard
 * output.
 */
#include "host_plugins/deep_link.hpp"

#include <algorithm>
#include <iostream>

#include "bridge/args.hpp"

namespace tallowmere::plugins {

std::vector<std::string> deep_links_in(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  const std::string prefix = std::string(kDeepLinkScheme) + ":";
  // Index 0 is the program itself.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Drops a bare prefix and also keeps the comparison below, which reads prefix.size()
    // characters, inside the argument.
    if (a.size() <= prefix.size()) continue;
    // Only the argument is lowered, so the scheme constant has to be lower case.
    bool match = std::equal(prefix.begin(), prefix.end(), a.begin(),
                            [](char p, char c) { return p == std::tolower(static_cast<unsigned char>(c)); });
    bool clean = std::none_of(a.begin(), a.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (match && clean) out.push_back(a);
  }
  return out;
}

DeepLinks::DeepLinks(std::vector<std::string> launch_links) : current_(std::move(launch_links)) {}

std::optional<std::vector<std::string>> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  // No links become a JSON null for the page, not an empty array.
  if (current_.empty()) return std::nullopt;
  return current_;
}

std::vector<std::string> DeepLinks::open(const std::vector<std::string>& argv, bridge::AppHandle& app) {
  auto links = deep_links_in(argv);
  if (links.empty()) return links;
  {
    // The lock ends before the emit, so a listener that asks for the current links does not wait
    // on it. Arguments without a link leave the stored ones in place.
    std::lock_guard lock(mutex_);
    current_ = links;
  }
  app.emit(kDeepLinkEvent, bridge::Json(links));
  return links;
}

bridge::Plugin make_deep_link_plugin(std::vector<std::string> launch_argv) {
  auto state = std::make_shared<DeepLinks>(deep_links_in(launch_argv));
  bridge::Plugin plugin;
  plugin.name = kDeepLinkPluginName;
  plugin.setup = [state](bridge::AppHandle&, bridge::StateRegistry& states) -> std::expected<void, std::string> {
    states.manage<DeepLinks>(state);
    return {};
  };
  plugin.handler = [state](std::string_view command) -> std::optional<bridge::PluginTask> {
    if (command != "get_current") return std::nullopt;
    return bridge::PluginTask([state](const bridge::Context&) -> bridge::Response {
      auto links = state->current();
      return links ? bridge::Response::json(bridge::Json(*links)) : bridge::Response::json(nullptr);
    });
  };
  return plugin;
}

void deliver_second_launch(bridge::StateRegistry& states, bridge::AppHandle& app,
                           const std::vector<std::string>& argv) {
  // Without a registered DeepLinks the launch is ignored.
  if (auto links = states.try_get<DeepLinks>()) links->open(argv, app);
}

#if TALLOWMERE_TEST_BUILD
void register_deep_link_test_commands(bridge::CommandTable& table) {
  table.add("test_report_deep_link", bridge::Mode::Sync, bridge::args(bridge::arg::String{"url"}),
            [](const bridge::Context&, std::string url) -> std::expected<void, std::string> {
              // The JSON form escapes line breaks, which keeps each report on one line, and endl
              // flushes it at once.
              std::cout << "deep-link-received " << bridge::Json(url).dump() << std::endl;
              return {};
            });
}

// The script adds its handler beside those already listening and reports new links bare. Once the
// page has loaded it sends "page-ready:" with the address, then each current link with "launch:"
// in front.
std::string deep_link_report_script() {
  return R"JS((() => {
  const internals = window.__TALLOWMERE_INTERNALS__;
  if (!internals) return;
  const report = (url) =>
    fetch(internals.ipcPath + 'test_report_deep_link', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ url: String(url) }),
    }).catch(() => undefined);
  let handlers = internals.listeners.get('deep-link://new-url');
  if (!handlers) {
    handlers = new Set();
    internals.listeners.set('deep-link://new-url', handlers);
  }
  handlers.add((urls) => {
    for (const url of Array.isArray(urls) ? urls : []) report(url);
  });
  const ready = () => {
    report('page-ready:' + location.href);
    fetch(internals.ipcPath + encodeURIComponent('plugin:deep-link|get_current'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{}',
    })
      .then((response) => response.json())
      .then((links) => {
        for (const url of Array.isArray(links) ? links : []) report('launch:' + url);
      })
      .catch(() => undefined);
  };
  if (document.readyState === 'complete') ready();
  else window.addEventListener('load', ready, { once: true });
})();
)JS";
}
#endif

}  // namespace tallowmere::plugins
