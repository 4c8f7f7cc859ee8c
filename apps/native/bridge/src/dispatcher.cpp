/*
 * Routes each request by its command name to a handler and passes the resulting Response to the
 * responder. Names starting with "plugin:" go through the authority and the plugin list, the
 * others through the command table. Sync rows run on the calling thread; other work becomes a job
 * on the Runtime. dispatch() returns false, with the responder uncalled, when nothing matches, and
 * true once the request is answered or handed to run_task().
 */
#include "bridge/dispatcher.hpp"

#include <exception>

namespace tallowmere::bridge {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Handlers answer error values; anything thrown is still turned into an
// error answer so that nothing unwinds into the host.
Response run_guarded(const std::function<Response(const Context&)>& run, const Context& ctx) {
  try {
    return run(ctx);
  } catch (const std::exception& e) {
    return Response::error(e.what());
  } catch (...) {
    return Response::error("command " + std::string(ctx.command()) + " failed with an unknown error");
  }
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_allowed_by_acl_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

Bridge::Bridge(std::shared_ptr<AppHandle> app, std::shared_ptr<StateRegistry> states, CommandTable commands,
               std::vector<Plugin> plugins, Authority authority, Options options)
    : app_(std::move(app)),
      states_(std::move(states)),
      commands_(std::move(commands)),
      plugins_(std::move(plugins)),
      authority_(std::move(authority)),
      runtime_(std::make_shared<Runtime>(options.runtime)) {
  states_->manage<Runtime>(runtime_);
}

// The state registry was handed the runtime as well, so letting go of runtime_ alone need not end
// its threads; the explicit shutdown does.
Bridge::~Bridge() { shutdown(); }

void Bridge::shutdown() { runtime_->shutdown(); }

// Runs the setups in list order and stops at the first failure, prefixing the plugin's name as in
// "store: disk full". Plugins set up before it stay set up.
std::expected<void, std::string> Bridge::setup_plugins() {
  for (const auto& plugin : plugins_) {
    if (!plugin.setup) continue;
    auto r = plugin.setup(*app_, *states_);
    if (!r) return std::unexpected(plugin.name + ": " + r.error());
  }
  return {};
}

bool Bridge::dispatch(Request request, Responder respond) {
  if (request.command.starts_with(kPluginPrefix)) return dispatch_plugin(std::move(request), std::move(respond));
  auto row = commands_.find(request.command);
  if (!row) return false;
  if (row->mode == Mode::Sync) {
    Context ctx{request, *app_, *states_, *runtime_};
    respond(run_guarded(row->run, ctx));
    return true;
  }
  if (!row->at_dispatch) {
    run_task(row->mode, [row](const Context& ctx) { return row->run(ctx); }, std::move(request), std::move(respond));
    return true;
  }
  // Taken now, on the dispatching thread: whatever happens while the task
  // waits in its queue comes after it.
  auto captured = std::make_shared<std::any>();
  try {
    *captured = row->at_dispatch(Context{request, *app_, *states_, *runtime_});
  } catch (...) {
    // A step that threw leaves an empty any: the cast below then yields null, and the command
    // still runs, with nothing captured.
    captured->reset();
  }
  // A step may settle the request itself by returning a Response; the row's run is then skipped.
  if (const auto* answer = std::any_cast<Response>(captured.get())) {
    respond(*answer);
    return true;
  }
  run_task(
      row->mode,
      [row, captured](const Context& ctx) {
        // The context passed in is const, so a copy carries the pointer. The lambda's share of
        // captured keeps the pointed-to value alive during the run.
        Context with = ctx;
        with.captured = captured.get();
        return row->run(with);
      },
      std::move(request), std::move(respond));
  return true;
}

bool Bridge::dispatch_plugin(Request request, Responder respond) {
  std::string_view rest = std::string_view(request.command).substr(kPluginPrefix.size());
  // Splits at the first bar: "plugin:store|get" gives plugin "store" and command "get", while
  // "plugin:a|b|c" gives "a" and "b|c".
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  std::string_view plugin_name = rest.substr(0, bar);
  std::string_view command = rest.substr(bar + 1);

  // Checked before the plugin is looked up, so a refused name gets the ACL error even if no such
  // plugin exists.
  if (!authority_.allows(request.window_label, plugin_name, command)) {
    respond(Response::error(not_allowed_by_acl_text(request.command)));
    return true;
  }
  for (const auto& plugin : plugins_) {
    if (plugin.name != plugin_name) continue;
    if (!plugin.handler) return false;
    // plugin_name and command are views into request.command, so they are used up here, before the
    // request is moved into run_task().
    std::optional<PluginTask> task = plugin.handler(command);
    if (!task || !*task) return false;
    run_task(Mode::Async, std::move(*task), std::move(request), std::move(respond));
    return true;
  }
  return false;
}

void Bridge::run_task(Mode mode, std::function<Response(const Context&)> run, Request request, Responder respond) {
  // After shutdown nothing runs any more: answer at once instead of leaving
  // the page waiting.
  if (runtime_->stopped()) {
    respond(Response::error("Command " + request.command + " cannot run: the program is shutting down"));
    return;
  }
  // The job runs after dispatch() has returned, so it owns the request and responder and shares
  // the app and states.
  auto job = [run = std::move(run), request = std::move(request), respond = std::move(respond), app = app_,
              states = states_, runtime = runtime_.get()]() {
    Context ctx{request, *app, *states, *runtime};
    respond(run_guarded(run, ctx));
  };
  if (mode == Mode::Blocking)
    runtime_->spawn_blocking(std::move(job));
  else
    runtime_->spawn(std::move(job));
}

}  // namespace tallowmere::bridge
