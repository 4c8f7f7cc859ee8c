/*
 * Collects the commands, plugin handlers and access rules of the subsystems and builds one bridge
 * from them. make_bridge first resolves the manifests against the capabilities and throws if they
 * disagree, then creates the plugins, and only then hands everything to the bridge. A plugin
 * command therefore needs a handler, a permission in a manifest and a grant in a capability, while
 * an application command needs only its row in the table.
 */
#include "commands.hpp"

#include <stdexcept>

#include "diagnostics/history_diagnostics.hpp"
#include "host_plugins/deep_link.hpp"
#include "host_plugins/http.hpp"
#include "host_plugins/manifests.hpp"
#include "host_plugins/opener.hpp"
#include "host_plugins/process.hpp"
#include "host_plugins/updater.hpp"
#include "mcp/commands.hpp"
#include "network_status/plugin.hpp"
#include "sync/commands.hpp"
#include "vault/commands.hpp"
#include "widgets/plugin.hpp"

namespace tallowmere::app {

using bridge::Mode;

bridge::CommandTable command_table() {
  bridge::CommandTable table;
  // Each subsystem adds its rows here: register_<subsystem>_commands(table);
  vault::register_vault_commands(table);
  history_diagnostics::register_history_diagnostics_commands(table);
  local_mcp::register_local_mcp_commands(table);
  vault_coordinator::register_icloud_commands(table);
#if TALLOWMERE_TEST_BUILD
  // These rows, like the declaration of register_test_commands, exist only when
  // TALLOWMERE_TEST_BUILD is set, so other builds do not have these commands in their table.
  vault_coordinator::register_icloud_test_commands(table);
  register_test_commands(table);
  plugins::register_deep_link_test_commands(table);
#endif
  return table;
}

namespace {

// Both plugins() overloads come through here, so they give the same list in the same order and
// differ only in the platform passed to the widgets plugin.
std::vector<bridge::Plugin> plugins_with(widgets::desktop::Platform widget_platform) {
  // Registration order (plugins are set up in this order): process, updater,
  // single instance, opener, deep link, http, network-status, widgets. Plugins
  // without page commands of their own live in the host (single instance goes
  // in after the updater); the ones below are those whose commands the bridge
  // routes.
  std::vector<bridge::Plugin> out;
  out.push_back(plugins::make_process_plugin());
  out.push_back(plugins::make_updater_plugin());
  out.push_back(plugins::make_opener_plugin());
  // The deep-link plugin is given this process's own launch arguments; those of a second launch
  // reach it later, through the single-instance callback in run().
  out.push_back(plugins::make_deep_link_plugin(plugins::launch_arguments()));
  out.push_back(plugins::make_http_plugin());
  out.push_back(network_status::make_plugin());
  out.push_back(widgets::make_plugin(std::move(widget_platform)));
  return out;
}

}  // namespace

std::vector<bridge::Plugin> plugins() { return plugins_with(widgets::desktop::system_platform()); }

// make_bridge uses this overload, so the widgets' folder follows the handle: a handle that reports
// a test folder keeps the widgets inside it.
std::vector<bridge::Plugin> plugins(const bridge::AppHandle& app) {
  return plugins_with(widgets::desktop::platform_in(app.app_group_dir()));
}

// Permissions of the `widgets` plugin (snapshot file for the desktop widgets).
bridge::PluginManifest widgets_manifest() {
  // Each command has an allow and a deny permission, and a granted deny wins over an allow. The
  // "default" set holds just the two allow entries, so granting "widgets:default" to "main"
  // permits set_snapshot and clear_snapshot there.
  return bridge::PluginManifest{
      "widgets",
      {
          {"allow-set-snapshot", {"set_snapshot"}, {}},
          {"deny-set-snapshot", {}, {"set_snapshot"}},
          {"allow-clear-snapshot", {"clear_snapshot"}, {}},
          {"deny-clear-snapshot", {}, {"clear_snapshot"}},
      },
      {
          {"default", {"allow-set-snapshot", "allow-clear-snapshot"}},
      },
  };
}

std::vector<bridge::PluginManifest> plugin_manifests() {
  // The framework manifests come first and the program's own two are appended. Every plugin named
  // in capabilities() must have its manifest in this list, or resolving the authority fails.
  std::vector<bridge::PluginManifest> out = plugins::framework_manifests();
  out.push_back(network_status::manifest());
  out.push_back(widgets_manifest());
  return out;
}

// Grants are written "<plugin>:<permission or set>" and apply to the window labels listed. Both
// capabilities name "main", the label generate_context() gives the window; renaming it in one
// place alone would leave the page without its plugin permissions.
std::vector<bridge::Capability> capabilities() {
  return {
      bridge::Capability{
          "default",
          "Capability for the main window",
          {"main"},
          {"deep-link:default", "http:default", "network-status:default", "opener:default", "widgets:default"},
      },
      bridge::Capability{
          "macos-updater",
          "Allows the direct macOS distribution to install signed updates and relaunch.",
          {"main"},
          {"process:allow-restart", "updater:default"},
      },
  };
}

std::shared_ptr<bridge::Bridge> make_bridge(std::shared_ptr<bridge::AppHandle> app,
                                            std::shared_ptr<bridge::StateRegistry> states) {
  return make_bridge(std::move(app), std::move(states), bridge::Bridge::Options{});
}

std::shared_ptr<bridge::Bridge> make_bridge(std::shared_ptr<bridge::AppHandle> app,
                                            std::shared_ptr<bridge::StateRegistry> states,
                                            bridge::Bridge::Options options) {
  auto authority = bridge::Authority::resolve(plugin_manifests(), capabilities());
  // An unknown plugin or permission, a repeated identifier or a cyclic set ends here, before any
  // plugin is created.
  if (!authority) throw std::logic_error("access control tables: " + authority.error());
  // The plugins must be built before the next statement, which moves `app` away; dereferencing it
  // afterwards would use an empty pointer.
  auto handlers = plugins(*app);
  return std::make_shared<bridge::Bridge>(std::move(app), std::move(states), command_table(), std::move(handlers),
                                          std::move(*authority), options);
}

#if TALLOWMERE_TEST_BUILD
void register_test_commands(bridge::CommandTable& table) {
  table.add("test_echo", Mode::Async, bridge::args(bridge::arg::Value{"value"}),
            [](const bridge::Context&, bridge::Json value) { return bridge::Response::json(value); });
  table.add("test_echo_raw", Mode::Async, [](const bridge::Context& ctx) {
    // The lookup uses the lower-case name. The header is checked before the body, so when it is
    // present the body is ignored and the header's value becomes the error text.
    auto fail = ctx.request.headers.find("x-test-fail");
    if (fail != ctx.request.headers.end()) return bridge::Response::error(fail->second);
    return bridge::Response::bytes(ctx.request.body);
  });
  table.add("test_emit", Mode::Sync, bridge::args(bridge::arg::String{"event"}, bridge::arg::Value{"payload"}),
            [](const bridge::Context& ctx, std::string event, bridge::Json payload) {
              ctx.app.emit(event, payload);
              return bridge::Response::nothing();
            });
}
#endif

}  // namespace tallowmere::app
