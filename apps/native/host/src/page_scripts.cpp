#include "host/page_scripts.hpp"

namespace tallowmere::host {

std::string json_literal(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string internals_script(const PageInfo& info) {
  std::string script = R"JS((() => {
  if (Object.prototype.hasOwnProperty.call(window, '__TALLOWMERE_INTERNALS__')) return;
  const listeners = new Map();
  const internals = {
    platform: )JS";
  script += json_literal(info.platform);
  script += ",\n    appName: ";
  script += json_literal(info.app_name);
  script += ",\n    appVersion: ";
  script += json_literal(info.app_version);
  script += ",\n    ipcPath: ";
  script += json_literal(info.ipc_path);
  script += R"JS(,
    listeners,
    emit(event, payload) {
      const handlers = listeners.get(event);
      if (!handlers) return;
      for (const handler of Array.from(handlers)) {
        try {
          handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  };
  Object.defineProperty(window, '__TALLOWMERE_INTERNALS__', {
    value: Object.freeze(internals),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
  return script;
}

std::string event_script(std::string_view event, const nlohmann::json& payload) {
  std::string script = "window.__TALLOWMERE_INTERNALS__.emit(";
  script += json_literal(std::string(event));
  script += ", ";
  script += json_literal(payload);
  script += ");";
  return script;
}

}  // namespace tallowmere::host
