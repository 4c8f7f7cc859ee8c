/*
 * Opens a URL in the desktop's default application for the page's open_url command. The plugin
 * decodes the arguments, checks the URL with opener_allows and only then calls the launcher it was
 * given. launch_default_handler tries GIO first and falls back to xdg-open.
 */
#include "host_plugins/opener.hpp"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "bridge/args.hpp"
#include "host_plugins/url_scope.hpp"

extern char** environ;

namespace tallowmere::plugins {
namespace {

// Starts the program without a shell, so the URL arrives as one argument, and blocks until it
// exits.
std::expected<void, std::string> run_xdg_open(const std::string& url) {
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (rc != 0) return std::unexpected(std::string("Cannot start xdg-open: ") + std::strerror(rc));
  int status = 0;
  // A signal may interrupt the wait, which is then repeated; other errors end it.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::string("xdg-open: ") + std::strerror(errno));
  }
  // Death by a signal counts as a failure, like a nonzero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected("No application could open " + url);
  }
  return {};
}

}  // namespace

std::string not_allowed_to_open_text(std::string_view url) { return "Not allowed to open url " + std::string(url); }

std::expected<void, std::string> launch_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  // Copied first, because clearing the error frees its message. If the fallback fails too, this
  // text is the one reported.
  std::string gio_error = error ? error->message : "unknown error";
  g_clear_error(&error);
  auto fallback = run_xdg_open(url);
  if (fallback) return {};
  return std::unexpected(gio_error);
}

bridge::Plugin make_opener_plugin(Launcher launch) {
  bridge::Plugin plugin;
  plugin.name = kOpenerPluginName;
  plugin.handler = [launch = std::move(launch)](std::string_view command) -> std::optional<bridge::PluginTask> {
    if (command != "open_url") return std::nullopt;
    return bridge::PluginTask([launch](const bridge::Context& ctx) -> bridge::Response {
      auto args = bridge::decode_request(ctx.request, "open_url", bridge::arg::String{"url"},
                                         bridge::arg::OptionalString{"with"});
      if (!args) return bridge::Response::error(args.error());
      auto& [url, with] = *args;
      if (with) return bridge::Response::error("Opening a URL with a named program is not supported");
      if (!opener_allows(url)) return bridge::Response::error(not_allowed_to_open_text(url));
      auto launched = launch(url);
      if (!launched) return bridge::Response::error(launched.error());
      return bridge::Response::nothing();
    });
  };
  return plugin;
}

}  // namespace tallowmere::plugins
