// The program's command table, plugins and access-control tables, composed
// from every module that is built, and the bridge made from them.
#pragma once

#include <memory>
#include <vector>

#include "bridge/acl.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/plugin.hpp"
#include "bridge/table.hpp"

namespace tallowmere::app {

// Every application command of the built modules.
bridge::CommandTable command_table();

// The plugins with command handlers, in registration order. With `app`, the
// widgets' container is the app's group folder (the one its run was given).
std::vector<bridge::Plugin> plugins();
std::vector<bridge::Plugin> plugins(const bridge::AppHandle& app);

// Permission manifests of the plugins and the capabilities granted to windows.
std::vector<bridge::PluginManifest> plugin_manifests();
bridge::PluginManifest widgets_manifest();
std::vector<bridge::Capability> capabilities();

// The bridge over all of the above. Throws std::logic_error when the tables
// do not fit together (a programming error caught by the tests).
std::shared_ptr<bridge::Bridge> make_bridge(std::shared_ptr<bridge::AppHandle> app,
                                            std::shared_ptr<bridge::StateRegistry> states);
std::shared_ptr<bridge::Bridge> make_bridge(std::shared_ptr<bridge::AppHandle> app,
                                            std::shared_ptr<bridge::StateRegistry> states,
                                            bridge::Bridge::Options options);

#if TALLOWMERE_TEST_BUILD
// Test build only:
//   test_echo      (A) value: JSON value  -> the value unchanged
//   test_echo_raw  (A) raw body           -> the same bytes as a raw answer;
//                       fails with the text of header x-test-fail when present
//   test_emit      (S) event: string, payload: JSON value -> emits the event to the page
void register_test_commands(bridge::CommandTable& table);
#endif

}  // namespace tallowmere::app
