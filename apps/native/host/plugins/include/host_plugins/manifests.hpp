// Permission manifests of the framework plugins. For every command there is
// an "allow-<command>" and a "deny-<command>" permission (underscores become
// dashes); `default` is the set the plugin grants out of the box.
#pragma once

#include <vector>

#include "bridge/acl.hpp"

namespace tallowmere::plugins {

// process: exit, restart; default = both.
bridge::PluginManifest process_manifest();
// updater: check, download, install, download_and_install; default = all four.
bridge::PluginManifest updater_manifest();
// opener: open_url, open_path, reveal_item_in_dir; default = open_url and
// reveal_item_in_dir (with the default URL scope: http, https, mailto, tel).
bridge::PluginManifest opener_manifest();
// deep-link: get_current, register, unregister, is_registered; default = get_current.
bridge::PluginManifest deep_link_manifest();
// http: fetch, fetch_cancel, fetch_cancel_body, fetch_read_body, fetch_send; default = all five.
bridge::PluginManifest http_manifest();

// The five above in registration order.
std::vector<bridge::PluginManifest> framework_manifests();

}  // namespace tallowmere::plugins
