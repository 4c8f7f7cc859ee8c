/*
 * Builds the plugin, whose handler turns a command name into a task, and the manifest that lists
 * its permissions.
 */
#include "network_status/plugin.hpp"

namespace tallowmere::network_status {

bridge::Plugin make_plugin() {
  bridge::Plugin plugin;
  plugin.name = kPluginName;
  plugin.handler = [](std::string_view command) -> std::optional<bridge::PluginTask> {
    // An empty result means that the command is not handled here.
    if (command != "get_status") return std::nullopt;
    return bridge::PluginTask([](const bridge::Context&) {
      return bridge::Response::json(bridge::Json{{"kind", "unknown"}});
    });
  };
  return plugin;
}

bridge::PluginManifest manifest() {
  // In each permission the allowed commands come first and the denied ones second.
  return bridge::PluginManifest{
      kPluginName,
      {
          {"allow-get-status", {"get_status"}, {}},
          {"allow-register-listener", {"register_listener"}, {}},
          {"allow-remove-listener", {"remove_listener"}, {}},
          {"deny-get-status", {}, {"get_status"}},
      },
      {
          {"default", {"allow-get-status", "allow-register-listener", "allow-remove-listener"}},
      },
  };
}

}  // namespace tallowmere::network_status
