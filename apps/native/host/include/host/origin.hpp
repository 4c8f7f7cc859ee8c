// The app origin: the custom scheme and host the embedded web interface is
// served from. Page storage (local storage, IndexedDB) is keyed by scheme and
// host, so these two never change.
#pragma once

#include <string>
#include <string_view>

namespace tallowmere::host {

inline constexpr std::string_view kAppScheme = "tallowmere-app";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "tallowmere-app://localhost";
// Commands are POSTed to <app origin>/__ipc/<url-encoded command name>.
inline constexpr std::string_view kIpcPrefix = "/__ipc/";

// kAppOrigin followed by `path` (which begins with "/").
std::string app_url(std::string_view path);

// True when `uri` is a URL on the app origin: scheme tallowmere-app (any
// case), host exactly "localhost", no user information and no port.
bool is_app_origin(std::string_view uri);

// Navigations the main window may make: pages on the app origin, blob: URLs
// created by them, and the empty documents about:blank and about:srcdoc.
bool is_allowed_navigation(std::string_view uri);

}  // namespace tallowmere::host
