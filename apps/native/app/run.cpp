/*
 * Starts the application and stays in its event loop until that ends. run() makes the command
 * bridge from the builder's handle and states, registers the bridge's plugins with the host,
 * installs the set-up hook and the command dispatcher, and then has the context built on a
 * separate thread. Start-up errors detected on the way go through stop(). The bridge is shared
 * with the invoke handler and is shut down once the loop has returned.
 */
#include "run.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "commands.hpp"
#include "common/paths.hpp"
#include "focus.hpp"
#include "host_plugins/deep_link.hpp"
#include "host_plugins/opener.hpp"
#include "setup.hpp"

namespace tallowmere::app {

namespace {

constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;
// Linux limits a thread name to 16 bytes with its terminating NUL; these 15 characters just fit,
// and a longer name would be refused.
constexpr const char* kStartupThreadName = "tallowmere-init";

// Start-up failures end the process the way an unrecoverable error does:
// one line on standard error and status 101.
[[noreturn]] void stop(const std::string& line) {
  std::cerr << line << std::endl;
  // std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
  std::exit(101);
}

// Builds the context on a dedicated thread with an 8 MiB stack and waits for
// it; nothing else runs on that thread.
host::Context context_from_startup_thread() {
  // The job lives on this function's stack and the thread writes to it through a pointer, so the
  // function must not return or read it before pthread_join.
  struct Job {
    std::optional<host::Context> context;
    std::string failure;
  } job;

  pthread_attr_t attributes;
  // The pthread calls return their error number instead of setting errno; rc carries the first
  // failure past the remaining steps to the check below.
  int rc = pthread_attr_init(&attributes);
  if (rc == 0) rc = pthread_attr_setstacksize(&attributes, kStartupStackSize);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
          auto* job = static_cast<Job*>(data);
          pthread_setname_np(pthread_self(), kStartupThreadName);
          // An exception that left the thread's start function would terminate the process, so it
          // is turned into text for the waiting thread to report.
          try {
            job->context = generate_context();
          } catch (const std::exception& e) {
            job->failure = e.what();
          } catch (...) {
            job->failure = "unknown error";
          }
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attributes);
  // This check has to come before the join, because `thread` names a real thread only when
  // pthread_create succeeded.
  if (rc != 0) stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.context) {
    stop(std::string("thread '") + kStartupThreadName +
         "' panicked: building the generated application context panicked during creation: " + job.failure);
  }
  return std::move(*job.context);
}

}  // namespace

host::Context generate_context() {
  host::Context context{
      .config =
          {
              .product_name = "Brannoway",
              .version = TALLOWMERE_VERSION,
              .identifier = std::string(common::kAppIdentifier),
              .windows = {{
                  .label = "main",
                  .title = "Brannoway",
                  .page = "/",
                  .width = 1440,
                  .height = 960,
                  .min_width = 360,
                  .min_height = 640,
              }},
          },
      .assets = host::embedded_assets(),
  };
  // A problem in the embedded assets is thrown on the start-up thread, stored there as the job's
  // failure text and printed by stop() after the join.
  if (auto problem = context.assets.validate()) throw std::runtime_error(*problem);
  return context;
}

void run() {
  const std::vector<std::string> args = host::process_arguments();
  host::Builder builder;

  // Plugins in registration order: process control, updater, single
  // instance, opener, deep link, HTTP requests, network-status, widgets.
  // The ones with page commands are built with the command bridge below.
  // A second launch's deep links go to the deep-link plugin.
  auto single_instance = host::single_instance(
      [](host::Application& app, const std::vector<std::string>& args, const std::string&) {
        // The links are delivered before the window is raised. This `args` is the second launch's
        // list and hides the outer one.
        plugins::deliver_second_launch(app.states(), app.handle(), args);
        focus_main_window(app);
      });

  std::shared_ptr<bridge::Bridge> bridge;
  try {
    // Access tables that do not fit together arrive here as std::logic_error and end the start
    // with a single line.
    bridge = make_bridge(builder.handle(), builder.states());
  } catch (const std::exception& e) {
    stop(std::string("error while building Brannoway: ") + e.what());
  }
  for (const auto& plugin : bridge->plugins()) {
    // The single-instance plugin is not in the bridge's list, so it is slotted in just before the
    // opener, which puts it after the updater. It is moved from, so the name may match only once,
    // and without an opener in the list it would not be registered.
    if (plugin.name == plugins::kOpenerPluginName) builder.plugin(std::move(single_instance));
    if (auto problem = host::check_plugin_name(plugin.name)) stop("valid plugin: " + *problem);
    if (!plugin.handler) stop("valid plugin: plugin " + plugin.name + " has no command handler");
    host::Plugin entry{.name = plugin.name, .setup = {}, .on_second_instance = {}};
    // The host entry gets a set-up function only if the plugin has one; the lambda keeps its own
    // copy, since it is called later with the application.
    if (plugin.setup) {
      entry.setup = [setup = plugin.setup](host::Application& app) { return setup(app.handle(), app.states()); };
    }
    builder.plugin(std::move(entry));
  }

  builder.setup([](host::Application& app) { return run_setup(app.handle(), app.states()); });
  // The handler holds its own reference to the bridge, and passes back dispatch's result, which is
  // false for a command that is not found.
  builder.invoke_handler([bridge](bridge::Request request, bridge::Responder respond) {
    return bridge->dispatch(std::move(request), std::move(respond));
  });
#if TALLOWMERE_TEST_BUILD
  builder.automation(std::find(args.begin(), args.end(), "--automation") != args.end());
#endif

  host::Context context = context_from_startup_thread();
  auto app = builder.build(std::move(context));
  if (!app) stop("error while building Brannoway: " + app.error());

  int status = (*app)->run(args, [](host::Application& app, host::RunEvent) { focus_main_window(app); });
  // Shutdown comes before the status check because std::exit would skip it.
  bridge->shutdown();
  if (status != 0) std::exit(status);
}

}  // namespace tallowmere::app
