/*
 * Restarts the program by forking a child that waits for this process to exit and then executes
 * the same binary with the same arguments. The "restart" command builds a RestartPlan through the
 * factory it was given and passes it to restart(), which forks first and calls the plan's quit
 * callback afterwards. The executable path and command line come from /proc, are read once and are
 * then shared by all callers.
 */
#include "host_plugins/process.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tallowmere::plugins {
namespace {

std::string read_executable() {
  char buffer[PATH_MAX + 1];
  // readlink adds no terminating NUL, so the returned length sets the string's size. Failure gives
  // an empty path, which restart() rejects.
  ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::vector<std::string> read_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  // Arguments are separated by NUL bytes, and empty ones are kept: "app\0\0-x\0" gives "app", ""
  // and "-x".
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Set before the fork and cleared only when the fork or the quit callback fails, so a repeated
// request does not start a second child.
std::atomic<bool> restarting{false};

}  // namespace

const std::string& running_executable() {
  // Once the file has been replaced, Linux reports this link with " (deleted)" appended, so the
  // first reading has to be kept.
  static const std::string path = read_executable();
  return path;
}

const std::vector<std::string>& launch_arguments() {
  static const std::vector<std::string> args = read_arguments();
  return args;
}

RestartPlan default_restart_plan() {
  return RestartPlan{
      .executable = running_executable(),
      .arguments = launch_arguments(),
      .quit = []() -> std::expected<void, std::string> {
        GApplication* app = g_application_get_default();
        if (!app) return std::unexpected(std::string("There is no running application to restart"));
        // This reference keeps the application alive until the callback has run on the main
        // context, where it is released. A successful return means that quitting was requested,
        // not that it is complete.
        g_object_ref(app);
        g_main_context_invoke(
            nullptr,
            [](gpointer data) -> gboolean {
              auto* app = static_cast<GApplication*>(data);
              g_application_quit(app);
              g_object_unref(app);
              return G_SOURCE_REMOVE;
            },
            app);
        return {};
      },
  };
}

std::expected<void, std::string> restart(const RestartPlan& plan) {
  if (plan.executable.empty()) return std::unexpected(std::string("The program file is unknown"));
  // Checked while an error can still be returned; after the fork, a failed execv only ends the
  // child with status 127.
  if (access(plan.executable.c_str(), X_OK) != 0) {
    return std::unexpected("Cannot run " + plan.executable + ": " + std::strerror(errno));
  }
  if (restarting.exchange(true)) return {};  // already on its way

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> args = plan.arguments;
  if (args.empty()) args.push_back(plan.executable);
  std::vector<char*> argv;
  // These pointers refer to the strings in args, which must stay unchanged until execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* path = plan.executable.c_str();
  pid_t parent = getpid();

  pid_t child = fork();
  if (child < 0) {
    restarting = false;
    return std::unexpected(std::string("Cannot start the new instance: ") + std::strerror(errno));
  }
  if (child == 0) {
    // Hold none of the parent's connections (its session-bus socket above
    // all), wait until the parent has exited (this process is then
    // re-parented) so its single-instance name is free, then run the
    // program again.
    syscall(SYS_close_range, 3U, ~0U, 0U);
    const struct timespec pause{0, 50 * 1000 * 1000};
    while (getppid() == parent) nanosleep(&pause, nullptr);
    execv(path, argv.data());
    _exit(127);
  }
  if (plan.quit) {
    // If quitting fails, the parent lives on and the child would wait forever. It is killed and
    // reaped, and the flag is cleared so that a later request can try again.
    if (auto quit = plan.quit(); !quit) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      restarting = false;
      return quit;
    }
  }
  return {};
}

bridge::Plugin make_process_plugin(std::function<RestartPlan()> plan) {
  running_executable();  // resolved now, before anything can replace the file
  launch_arguments();
  bridge::Plugin plugin;
  plugin.name = kProcessPluginName;
  plugin.handler = [plan = std::move(plan)](std::string_view command) -> std::optional<bridge::PluginTask> {
    if (command != "restart") return std::nullopt;
    return bridge::PluginTask([plan](const bridge::Context&) -> bridge::Response {
      auto r = restart(plan());
      if (!r) return bridge::Response::error(r.error());
      return bridge::Response::nothing();
    });
  };
  return plugin;
}

}  // namespace tallowmere::plugins
