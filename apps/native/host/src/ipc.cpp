/*
 * Turns a page's request into a bridge::Request, or into the HTTP answer that refuses it, and
 * turns the bridge's response back into HTTP. ipc_request checks path, command name, caller,
 * method and body type in that order, and the first check that fails decides the status. Nothing
 * is moved out of the call until every check has passed. No state is kept between calls.
 */
#include "host/ipc.hpp"

#include <algorithm>
#include <cctype>

#include "bridge/dispatcher.hpp"
#include "host/assets.hpp"
#include "host/origin.hpp"

namespace tallowmere::host {

namespace {

HttpAnswer text(int status, std::string body) {
  return {status, "text/plain; charset=utf-8", std::move(body)};
}

// The media type of a Content-Type value, lower case, without parameters.
std::string media_type(std::string_view value) {
  auto end = value.find(';');
  // Without a semicolon, end is npos and substr keeps the whole value. "Application/JSON ;
  // charset=utf-8" comes out as "application/json".
  auto type = value.substr(0, end);
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front()))) type.remove_prefix(1);
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.remove_suffix(1);
  std::string out(type);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

bool is_ipc_path(std::string_view path) { return path.starts_with(kIpcPrefix); }

std::expected<bridge::Request, HttpAnswer> ipc_request(IpcCall call) {
  if (!is_ipc_path(call.path)) return std::unexpected(text(404, "Not found"));
  // The path test above guarantees the prefix, so substr cannot start past the end. Decoding comes
  // before the slash test so that an escaped slash is refused like a plain one.
  auto command = percent_decode(std::string_view(call.path).substr(kIpcPrefix.size()));
  if (!command || command->empty() || command->find('/') != std::string::npos) {
    return std::unexpected(text(400, "Invalid command name"));
  }
  if (!call.from_main_window || !is_app_origin(call.page_uri) || !is_app_origin(call.request_uri)) {
    return std::unexpected(text(403, "Command " + *command + " not allowed from this page"));
  }
  // WebKit sends no Origin on same-origin requests of a custom scheme; one
  // that is present must be the app origin.
  auto origin = call.headers.find("origin");
  if (origin != call.headers.end() && origin->second != kAppOrigin) {
    return std::unexpected(text(403, "Command " + *command + " not allowed from this origin"));
  }
  if (call.method != "POST") return std::unexpected(text(405, "Commands are sent with POST"));
  auto type_header = call.headers.find("content-type");
  // A request without the header gets an empty type, matches neither branch and ends in the 415
  // answer.
  std::string type = type_header == call.headers.end() ? std::string() : media_type(type_header->second);
  bridge::Request request;
  if (type == "application/json") {
    request.raw_body = false;
  } else if (type == "application/octet-stream") {
    request.raw_body = true;
  } else {
    return std::unexpected(text(415, "Commands take application/json or application/octet-stream bodies"));
  }
  // The name is moved only now because the 403 messages above still read it.
  request.command = std::move(*command);
  request.body = std::move(call.body);
  request.headers = std::move(call.headers);
  request.window_label = "main";
  return request;
}

HttpAnswer ipc_answer(const bridge::Response& response) {
  switch (response.kind) {
    case bridge::Response::Kind::Json:
      return {200, "application/json", response.body};
    case bridge::Response::Kind::Bytes:
      return {200, "application/octet-stream", response.body};
    case bridge::Response::Kind::Error:
      break;
  }
  // Only errors get here. The page sees a failed status and reads the message as plain text.
  return text(400, response.body);
}

HttpAnswer command_not_found(std::string_view command) {
  return text(404, bridge::command_not_found_text(command));
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

}  // namespace tallowmere::host
