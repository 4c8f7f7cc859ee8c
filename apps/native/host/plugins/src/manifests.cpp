/*
 * Builds the permission tables of the framework plugins. manifest turns a list of commands into
 * allow and deny permissions and a "default" set, and framework_manifests gathers the results.
 */
#include "host_plugins/manifests.hpp"

#include <string>

namespace tallowmere::plugins {
namespace {

std::string dashed(std::string command) {
  for (auto& c : command)
    if (c == '_') c = '-';
  return command;
}

// "open_url" yields "allow-open-url", which grants the command, and "deny-open-url", which denies
// it. Each entry of defaults must also be in commands, or the set would name a permission that is
// not defined here.
bridge::PluginManifest manifest(std::string plugin, const std::vector<std::string>& commands,
                                const std::vector<std::string>& defaults) {
  bridge::PluginManifest m;
  m.plugin = std::move(plugin);
  for (const auto& command : commands) {
    m.permissions.push_back({"allow-" + dashed(command), {command}, {}});
    m.permissions.push_back({"deny-" + dashed(command), {}, {command}});
  }
  std::vector<std::string> set;
  for (const auto& command : defaults) set.push_back("allow-" + dashed(command));
  m.sets.push_back({"default", std::move(set)});
  return m;
}

}  // namespace

bridge::PluginManifest process_manifest() { return manifest("process", {"exit", "restart"}, {"exit", "restart"}); }

bridge::PluginManifest updater_manifest() {
  std::vector<std::string> commands{"check", "download", "install", "download_and_install"};
  return manifest("updater", commands, commands);
}

bridge::PluginManifest opener_manifest() {
  // open_path gets its permissions but stays out of the default set, so it has to be granted
  // separately.
  auto m = manifest("opener", {"open_url", "open_path", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"});
  // The default URL scope (http, https, mailto, tel) is enforced by the
  // opener itself; its permission grants no command.
  m.permissions.push_back({"allow-default-urls", {}, {}});
  // manifest adds just one set, so the front one is "default". The name must match the permission
  // added above.
  m.sets.front().permissions.push_back("allow-default-urls");
  return m;
}

bridge::PluginManifest deep_link_manifest() {
  return manifest("deep-link", {"get_current", "register", "unregister", "is_registered"}, {"get_current"});
}

bridge::PluginManifest http_manifest() {
  std::vector<std::string> commands{"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"};
  return manifest("http", commands, commands);
}

std::vector<bridge::PluginManifest> framework_manifests() {
  return {process_manifest(), updater_manifest(), opener_manifest(), deep_link_manifest(), http_manifest()};
}

}  // namespace tallowmere::plugins
