// The URL opener plugin ("opener"): `open_url` {url} hands an http, https,
// mailto or tel URL to the system's default handler, without a shell.
// Anything else is refused with "Not allowed to open url <url>".
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "bridge/plugin.hpp"

namespace tallowmere::plugins {

inline constexpr const char* kOpenerPluginName = "opener";

using Launcher = std::function<std::expected<void, std::string>(const std::string& url)>;

// The desktop's default handler for the URL (GIO), or else xdg-open started
// directly with the URL as its only argument.
std::expected<void, std::string> launch_default_handler(const std::string& url);

bridge::Plugin make_opener_plugin(Launcher launch = launch_default_handler);

std::string not_allowed_to_open_text(std::string_view url);

}  // namespace tallowmere::plugins
