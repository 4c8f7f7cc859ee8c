// The desktop application layer on GTK 3 and WebKitGTK: a builder that takes
// the plugins in registration order, the application's set-up hook and the
// command dispatcher, and an application that runs the event loop.
//
// Start-up, as run by Application::run:
//   startup   the web context, the app scheme (registered as secure) and the
//             injected internals script are set up;
//   ready     (first activation) the configured windows are created and start
//             loading their pages, the plugins' set-up steps run in
//             registration order, then the application's set-up hook; a
//             failure prints "Failed to setup app: …" and stops the program
//             with status 101; then the run-event callback gets Ready;
//   reopen    (any later activation, e.g. from the desktop's launcher) the
//             run-event callback gets Reopen;
//   second launch  with a single-instance plugin the GtkApplication is unique
//             on the session bus under the identifier: a second launch hands
//             its arguments and working directory to the running instance
//             (the plugin's callback) and exits with status 0.
// The event loop ends when the last window closes.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.hpp"
#include "host/assets.hpp"
#include "host/handle.hpp"

namespace tallowmere::host {

struct WindowConfig {
  std::string label;  // "main"
  std::string title;
  std::string page;   // path on the app origin: "/"
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct Config {
  std::string product_name;  // "Brannoway"
  std::string version;       // "0.1.246"
  std::string identifier;    // "com.brannoway.app": D-Bus name and data folder
  std::vector<WindowConfig> windows;
};

// Everything fixed at build time that the application needs.
struct Context {
  Config config;
  AssetTable assets;
};

// Empty when the configuration is usable, else what is wrong with it.
std::optional<std::string> validate_config(const Config& config);

class Application;

enum class RunEvent { Ready, Reopen };

using SetupStep = std::function<Status(Application&)>;
using SecondInstance =
    std::function<void(Application&, const std::vector<std::string>& args, const std::string& cwd)>;
using Dispatch = std::function<bool(bridge::Request, bridge::Responder)>;

// A plugin as the host sees it: a name, an optional set-up step, and for the
// single-instance plugin the callback for a second launch. Plugin commands
// are routed by the dispatcher, not here.
struct Plugin {
  std::string name;
  SetupStep setup;
  SecondInstance on_second_instance;
};

// Empty when `name` is a usable plugin name: lower-case ASCII letters, digits
// and "-", beginning with a letter.
std::optional<std::string> check_plugin_name(std::string_view name);

// The single-instance plugin ("single-instance").
Plugin single_instance(SecondInstance callback);

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& plugin(Plugin plugin);
  Builder& setup(SetupStep hook);
  Builder& invoke_handler(Dispatch dispatch);
#if TALLOWMERE_TEST_BUILD
  // Lets WebKitWebDriver drive the program (test builds only): automation is
  // allowed on the web context, the main view is created for it and the
  // application is not unique.
  Builder& automation(bool enabled);
#endif

  // The application handle and the managed-state registry; usable before
  // build() (events emitted before the page exists are dropped).
  std::shared_ptr<bridge::AppHandle> handle() const;
  std::shared_ptr<bridge::StateRegistry> states() const;

  std::expected<std::unique_ptr<Application>, std::string> build(Context context);

 private:
  struct Pieces;
  std::unique_ptr<Pieces> parts_;
};

class Application : public AppControl {
 public:
  ~Application() override;

  // Runs the event loop with the process's arguments; returns the exit status.
  int run(const std::vector<std::string>& args, std::function<void(Application&, RunEvent)> on_event);

  Status show() override;
  Window* get_window(std::string_view label) override;

  bridge::AppHandle& handle();
  bridge::StateRegistry& states();
  const Config& config() const;

  struct Impl;

 private:
  friend class Builder;
  explicit Application(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "Failed to setup app: error encountered during setup hook: <error>"
std::string setup_failure_message(std::string_view error);

// The arguments this process was started with (argv), read from the system.
std::vector<std::string> process_arguments();

}  // namespace tallowmere::host
