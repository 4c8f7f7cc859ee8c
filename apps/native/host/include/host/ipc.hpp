// The command transport between the page and native code, as plain data so
// that its rules are tested without a web view.
//
// The page POSTs to <app origin>/__ipc/<url-encoded command> with a JSON
// (application/json) or raw (application/octet-stream) body. Only the main
// window showing a page of the app origin may call commands, on the app
// origin itself; an Origin header, when present, must name the app origin;
// the body must be one of the two content types (a form can only send other
// types).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.hpp"

namespace tallowmere::host {

// An answer to a request on the app scheme.
struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
};

// What the host read from one request to the IPC path.
struct IpcCall {
  std::string request_uri;        // the whole URL requested
  std::string path;               // URL path, still percent-encoded: "/__ipc/plugin%3Anet..."
  std::string method;             // "POST"
  bridge::Headers headers;        // lower-case names
  std::string body;
  bool from_main_window = false;  // sent by the web view of the window "main"
  std::string page_uri;           // that web view's current URI
};

bool is_ipc_path(std::string_view path);

// The bridge request for an allowed call, or the answer refusing it.
std::expected<bridge::Request, HttpAnswer> ipc_request(IpcCall call);

// 200 + JSON, 200 + raw bytes, or 400 + the error text unchanged.
HttpAnswer ipc_answer(const bridge::Response& response);

// 404 + "Command <name> not found".
HttpAnswer command_not_found(std::string_view command);

// The reason phrase of the status codes the host answers with.
const char* reason_phrase(int status);

}  // namespace tallowmere::host
