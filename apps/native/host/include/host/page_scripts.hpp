// Scripts the host runs in the page. Every value is written into them as a
// JSON literal (nlohmann's dump, ASCII only), never spliced as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallowmere::host {

struct PageInfo {
  std::string platform;     // "linux"
  std::string app_name;     // "Brannoway"
  std::string app_version;  // "0.1.246"
  std::string ipc_path;     // "tallowmere-app://localhost/__ipc/"
  // A test build's own local server ("http://127.0.0.1:41234"); none otherwise.
  std::optional<std::string> server_origin;
};

// Injected at document start into pages of the app origin: defines the
// read-only window.__TALLOWMERE_INTERNALS__ with the program's identity, the
// IPC path, the event listener map and emit(event, payload); `serverOrigin`
// too when the program names a local server of its own.
std::string internals_script(const PageInfo& info);

// Injected after the internals script: a primary-button click without Meta
// or Alt on a link whose target is "_blank", or any link clicked with Ctrl or
// Shift, whose scheme is http, https, mailto or tel, is not followed in the
// web view but handed to "plugin:opener|open_url". Clicks the page already
// handled (default prevented) are left alone.
std::string opener_script();

// Delivers one application event to the page's listeners.
std::string event_script(std::string_view event, const nlohmann::json& payload);

// A JSON literal usable inside a script: ASCII only, invalid UTF-8 replaced.
std::string json_literal(const nlohmann::json& value);

}  // namespace tallowmere::host
