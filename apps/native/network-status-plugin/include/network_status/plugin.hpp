// The `network-status` plugin: tells the page which kind of network connection
// the machine uses. The desktop program cannot tell, so it always answers
// {"kind":"unknown"} and never emits change events.
#pragma once

#include "bridge/acl.hpp"
#include "bridge/plugin.hpp"

namespace tallowmere::network_status {

inline constexpr const char* kPluginName = "network-status";

// get_status -> {"kind":"unknown"} (as a task); every other name is not handled.
bridge::Plugin make_plugin();

// Permissions: allow-get-status, allow-register-listener, allow-remove-listener,
// deny-get-status; `default` = the three allows.
bridge::PluginManifest manifest();

}  // namespace tallowmere::network_status
