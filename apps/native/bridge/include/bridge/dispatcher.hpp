// The bridge: routes the page's requests to the command table or a plugin.
//
// dispatch() is called on the main thread. It answers false (without calling
// the responder) when no command or plugin handles the name; the host then
// answers command_not_found_text(name). Otherwise the responder is called
// exactly once: inline for mode S rows, from a runtime thread for mode A rows
// and for every plugin command. Tasks still queued when the runtime shuts
// down are dropped without an answer; tasks dispatched after shutdown are
// answered with an error at once.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/acl.hpp"
#include "bridge/bridge.hpp"
#include "bridge/plugin.hpp"
#include "bridge/runtime.hpp"
#include "bridge/table.hpp"

namespace tallowmere::bridge {

// "Command <name> not found"
std::string command_not_found_text(std::string_view name);
// "Command <name> not allowed by ACL"
std::string not_allowed_by_acl_text(std::string_view name);

class Bridge {
 public:
  struct Options {
    Runtime::Options runtime;
  };

  // Plugins in registration order. The bridge's Runtime is also registered in
  // `states` as a managed state (states->try_get<Runtime>()), so services
  // started by the set-up hook can reach it.
  Bridge(std::shared_ptr<AppHandle> app, std::shared_ptr<StateRegistry> states, CommandTable commands,
         std::vector<Plugin> plugins, Authority authority, Options options = {});
  ~Bridge();  // shutdown()
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  bool dispatch(Request request, Responder respond);

  // Runs the plugins' set-up steps in registration order; the first failure
  // is answered as "<plugin name>: <error>" and stops the rest.
  std::expected<void, std::string> setup_plugins();

  Runtime& runtime() { return *runtime_; }
  const std::shared_ptr<Runtime>& shared_runtime() const { return runtime_; }
  AppHandle& app() { return *app_; }
  StateRegistry& states() { return *states_; }
  const CommandTable& commands() const { return commands_; }
  const std::vector<Plugin>& plugins() const { return plugins_; }
  const Authority& authority() const { return authority_; }

  // Stops the runtime (see Runtime::shutdown). Idempotent.
  void shutdown();

 private:
  bool dispatch_plugin(Request request, Responder respond);
  void run_task(Mode mode, std::function<Response(const Context&)> run, Request request, Responder respond);

  std::shared_ptr<AppHandle> app_;
  std::shared_ptr<StateRegistry> states_;
  CommandTable commands_;
  std::vector<Plugin> plugins_;
  Authority authority_;
  std::shared_ptr<Runtime> runtime_;
};

}  // namespace tallowmere::bridge
