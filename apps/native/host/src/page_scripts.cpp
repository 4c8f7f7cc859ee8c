/*
 * Builds the JavaScript that the host runs in its pages. internals_script defines the frozen
 * internals object and wraps fetch and XMLHttpRequest, opener_script sends clicks on outside links
 * to a command, and event_script delivers one event to the page's listeners. The last two work
 * through the internals object, so internals_script has to run first in the same window. Values
 * from C++ enter the script text through json_literal.
 */
#include "host/page_scripts.hpp"

namespace tallowmere::host {

std::string json_literal(const nlohmann::json& value) {
  // The -1 keeps the output on one line. The true escapes all non-ASCII characters, so the literal
  // does not depend on the script's encoding. The replace handler puts U+FFFD in place of invalid
  // UTF-8, where the default handler would throw.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string internals_script(const PageInfo& info) {
  // The hasOwnProperty test makes a second run in the same window do nothing. Without it
  // defineProperty would throw on the fixed property. Freezing stops the object's members from
  // being replaced, but the listeners map itself can still be filled by the page.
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
  // Without a server origin the key is left out, so the page reads undefined and not null.
  if (info.server_origin) {
    script += ",\n    serverOrigin: ";
    script += json_literal(*info.server_origin);
  }
  // emit walks a copy of the handlers, so one may remove itself while running, and a throwing
  // handler does not stop the others. XMLHttpRequest.open notes each object's target in a WeakMap
  // because send does not receive the address. Reading a body into bytes is asynchronous, so a
  // synchronous command request with, say, a FormData body throws.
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

  // The program cannot read a Blob-backed request body on its app scheme
  // (WebKit takes the whole process down), so a body bound for the command
  // path that is not already plain text or bytes is read into bytes first.
  const toCommands = (target) => {
    try {
      return new URL(String(target), location.href).href.startsWith(internals.ipcPath);
    } catch (error) {
      return false;
    }
  };
  const plain = (body) =>
    body === undefined || body === null || typeof body === 'string' || body instanceof ArrayBuffer ||
    ArrayBuffer.isView(body) || body instanceof URLSearchParams;
  const bytesOf = (body) => new Response(body).arrayBuffer();
  const nativeFetch = window.fetch;
  window.fetch = function fetch(input, init) {
    const request = input instanceof Request ? input : null;
    if (!toCommands(request ? request.url : input)) return nativeFetch.call(window, input, init);
    if (init && 'body' in init) {
      if (plain(init.body)) return nativeFetch.call(window, input, init);
      return bytesOf(init.body).then((body) => nativeFetch.call(window, input, { ...init, body }));
    }
    if (request && request.method !== 'GET' && request.method !== 'HEAD') {
      return request.arrayBuffer().then((body) =>
        nativeFetch.call(window, request.url, {
          method: request.method,
          headers: request.headers,
          body,
          cache: request.cache,
          signal: request.signal,
        }),
      );
    }
    return nativeFetch.call(window, input, init);
  };
  const open = XMLHttpRequest.prototype.open;
  const send = XMLHttpRequest.prototype.send;
  const targets = new WeakMap();
  XMLHttpRequest.prototype.open = function (method, url, async) {
    targets.set(this, { commands: toCommands(url), async: arguments.length < 3 || async !== false });
    return open.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function (body) {
    const target = targets.get(this);
    if (!target || !target.commands || plain(body)) return send.apply(this, arguments);
    if (!target.async) throw new TypeError('Synchronous command requests take text or bytes only');
    bytesOf(body).then((bytes) => send.call(this, bytes), () => this.abort());
  };
})();
)JS";
  return script;
}

std::string opener_script() {
  // If the internals object is absent, no click listener is added. The listener takes
  // primary-button clicks on links that ask for a new window, by target or by Ctrl or Shift, and
  // leaves a click alone once a page handler has prevented it. Ctrl-clicking an https link posts
  // its resolved address to the opener command, while a plain click on a link without a _blank
  // target navigates as usual.
  return R"JS((() => {
  const internals = window.__TALLOWMERE_INTERNALS__;
  if (!internals) return;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = start ? start.closest('a[href], area[href]') : null;
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch (error) {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    fetch(internals.ipcPath + encodeURIComponent('plugin:opener|open_url'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ url: url.href }),
    })
      .then(async (response) => {
        if (!response.ok) console.error(await response.text());
      })
      .catch((error) => console.error(error));
  });
})();
)JS";
}

std::string event_script(std::string_view event, const nlohmann::json& payload) {
  std::string script = "window.__TALLOWMERE_INTERNALS__.emit(";
  // Both arguments are written as JSON literals, so quotes or line breaks in them stay inside the
  // call's arguments.
  script += json_literal(std::string(event));
  script += ", ";
  script += json_literal(payload);
  script += ");";
  return script;
}

}  // namespace tallowmere::host
