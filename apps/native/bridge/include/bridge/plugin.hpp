// Plugins: named bundles of commands addressed as "plugin:<name>|<command>".
// A plugin's handler looks at the command name on the main thread and either
// answers "not handled" (std::nullopt) or hands back the task that answers it;
// the bridge always runs that task on the async runtime.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.hpp"
#include "bridge/table.hpp"

namespace tallowmere::bridge {

using PluginTask = std::function<Response(const Context&)>;

struct Plugin {
  std::string name;
  // Optional set-up step, run once in registration order before the
  // application's own set-up hook.
  std::function<std::expected<void, std::string>(AppHandle&, StateRegistry&)> setup;
  // Command handler: std::nullopt = not handled.
  std::function<std::optional<PluginTask>(std::string_view command)> handler;
};

}  // namespace tallowmere::bridge
