// The command bridge between the page and native code, free of any GUI
// toolkit so that it runs (and is tested) headless.
//
// Transport contract with the web-view host (apps/native/host) and the page
// (web/src/desktop/native.ts):
//   * the page POSTs to  <app origin>/__ipc/<url-encoded command name>
//     - JSON commands:    Content-Type: application/json, body = the argument object
//     - raw-body command: Content-Type: application/octet-stream, body = the bytes,
//                         extra headers passed through (lower-case names)
//   * the host decodes that into a Request and calls Bridge::dispatch on the main
//     thread; the Responder may be called from any thread, exactly once; the host
//     marshals the answer back to the main thread before finishing the request
//   * answers: 200 + application/json (a JSON value, "null" for nothing) or
//     200 + application/octet-stream (raw bytes); failures: 400 + text/plain with
//     the error text, unchanged (the page rejects with exactly that text)
//   * a name no command or plugin handles answers 404 + "Command <name> not found"
//   * events to the page: AppHandle::emit(event, payload); the host hands the
//     payload to the page as a JSON literal
#pragma once

#include <any>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

// (Not `tm`: that name is taken by `struct tm` from <time.h>.)
namespace tallowmere::bridge {

using Json = nlohmann::json;
using Headers = std::map<std::string, std::string>;  // names in lower case

struct Request {
  std::string command;     // "unlock_private_vault" or "plugin:<plugin>|<command>"
  std::string body;        // JSON text or raw bytes
  bool raw_body = false;   // true when the body is raw bytes (application/octet-stream)
  Headers headers;
  std::string window_label = "main";  // the window the request came from
};

struct Response {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  std::string body;  // JSON text, raw bytes or the error text

  static Response json(const Json& value) { return {Kind::Json, value.dump()}; }
  static Response nothing() { return {Kind::Json, "null"}; }
  static Response bytes(std::string data) { return {Kind::Bytes, std::move(data)}; }
  static Response error(std::string text) { return {Kind::Error, std::move(text)}; }
  bool ok() const { return kind != Kind::Error; }
};

using Responder = std::function<void(Response)>;

// What the dispatcher hands to handlers as the application handle ("app").
// The GTK host and the headless test probe each provide one.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Per-application data directory (created on demand by the caller).
  virtual std::string data_dir() const = 0;
  // The same directory, or the resolver's error text when it cannot be
  // resolved. Handles whose data_dir() cannot fail keep this default.
  virtual std::expected<std::string, std::string> resolve_data_dir() const {
    std::string dir = data_dir();
    if (dir.empty()) return std::unexpected(std::string("unable to resolve the application data directory"));
    return dir;
  }
  // The user's Downloads folder.
  virtual std::string downloads_dir() const = 0;
  // Application-group container shared with the widget extension.
  virtual std::string app_group_dir() const = 0;
  // Emit an application event to the page; safe from any thread.
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

// Managed states, keyed by type; registered by the set-up hook and borrowed by
// handlers for the duration of one command.
class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tallowmere::bridge
