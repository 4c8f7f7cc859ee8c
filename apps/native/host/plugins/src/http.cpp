/*
 * Carries out HTTP requests for the page in separate commands. fetch validates the settings,
 * checks the URL against the scope and stores a Pending under a new id; fetch_send runs it through
 * perform, follows redirects itself and stores the body under a second id; fetch_read_body hands
 * that body over once. The cancel commands flag a pending request or drop a stored body. The tasks
 * share one HttpState, whose mutex guards the id counter and both maps but is not held during a
 * transfer.
 */
#include "host_plugins/http.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "bridge/args.hpp"
#include "host_plugins/curl.hpp"

namespace tallowmere::plugins {
namespace {

using bridge::Json;
using bridge::Response;

constexpr int kDefaultMaxRedirections = 20;

struct FetchConfig {
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  int max_redirections = kDefaultMaxRedirections;
  long connect_timeout_ms = 0;
};

// Shared by the request map and a running send. The flag is atomic because the transfer polls it
// without the mutex while fetch_cancel may set it.
struct Pending {
  FetchConfig config;
  std::atomic<bool> cancelled{false};
};

struct HttpState {
  explicit HttpState(UrlScope s) : scope(std::move(s)) {}
  UrlScope scope;
  CookieJar cookies;
  std::mutex mutex;
  // Requests and bodies draw from this one counter, so an id names either a request or a body, not
  // both.
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<Pending>> requests;
  std::map<std::uint64_t, std::string> bodies;

  std::uint64_t id() { return next_id++; }  // under mutex
};

std::string invalid(std::string_view command, std::string_view key, std::string_view reason) {
  return bridge::invalid_args_error(command, key, reason);
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos)) return false;
  }
  return true;
}

// A CR, LF or NUL would end the header line or its C string early.
bool header_text_ok(std::string_view s) {
  for (unsigned char c : s) {
    if (c == '\r' || c == '\n' || c == 0) return false;
  }
  return true;
}

// An optional field that is absent or null keeps its default, and a bad one is refused with an
// error. The method is the exception: a value that is not a string counts as "GET".
std::expected<FetchConfig, std::string> read_config(const bridge::Request& request, std::string_view command) {
  auto args = bridge::args_object(request, command, "clientConfig");
  if (!args) return std::unexpected(args.error());
  auto it = args->find("clientConfig");
  if (it == args->end()) return std::unexpected(bridge::missing_key_error(command, "clientConfig"));
  const Json& c = *it;
  if (!c.is_object()) return std::unexpected(invalid(command, "clientConfig", "expected an object"));
  FetchConfig config;
  auto method = c.find("method");
  config.method = method != c.end() && method->is_string() ? method->get<std::string>() : "GET";
  // perform and the redirect rules compare upper-case names, so "post" has to become "POST" here.
  for (auto& ch : config.method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (!is_token(config.method)) return std::unexpected(invalid(command, "clientConfig", "invalid method"));
  auto url = c.find("url");
  if (url == c.end() || !url->is_string()) return std::unexpected(invalid(command, "clientConfig", "missing url"));
  config.url = url->get<std::string>();
  if (auto headers = c.find("headers"); headers != c.end() && !headers->is_null()) {
    if (!headers->is_array()) return std::unexpected(invalid(command, "clientConfig", "headers must be pairs"));
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return std::unexpected(invalid(command, "clientConfig", "headers must be pairs"));
      }
      std::string name = pair[0], value = pair[1];
      if (!is_token(name) || !header_text_ok(value)) {
        return std::unexpected(invalid(command, "clientConfig", "invalid header " + name));
      }
      config.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (auto data = c.find("data"); data != c.end() && !data->is_null()) {
    auto bytes = bridge::arg::Bytes::convert(*data);
    if (!bytes) return std::unexpected(invalid(command, "clientConfig", "data: " + bytes.error()));
    config.body = std::move(*bytes);
  }
  if (auto max = c.find("maxRedirections"); max != c.end() && !max->is_null()) {
    // The type is checked first because get throws on a value such as a string. The range is 0 to
    // 1000, and 0 returns redirects to the page unfollowed.
    if (!max->is_number_integer() || max->get<long long>() < 0 || max->get<long long>() > 1000) {
      return std::unexpected(invalid(command, "clientConfig", "invalid maxRedirections"));
    }
    config.max_redirections = static_cast<int>(max->get<long long>());
  }
  if (auto timeout = c.find("connectTimeout"); timeout != c.end() && !timeout->is_null()) {
    if (!timeout->is_number_integer() || timeout->get<long long>() < 0) {
      return std::unexpected(invalid(command, "clientConfig", "invalid connectTimeout"));
    }
    // In milliseconds; 0 leaves libcurl's own connect timeout in force.
    config.connect_timeout_ms = static_cast<long>(timeout->get<long long>());
  }
  return config;
}

std::expected<std::uint64_t, std::string> read_rid(const bridge::Request& request, std::string_view command) {
  auto args = bridge::args_object(request, command, "rid");
  if (!args) return std::unexpected(args.error());
  auto it = args->find("rid");
  if (it == args->end()) return std::unexpected(bridge::missing_key_error(command, "rid"));
  // The JSON library parses whole numbers from 0 up as unsigned, so -1, 1.5 and "1" are refused.
  if (!it->is_number_unsigned()) return std::unexpected(invalid(command, "rid", "expected a request id"));
  return it->get<std::uint64_t>();
}

// The port is always written out, so an https URL without a port and one with ":443" on the same
// host give equal origins. Text that does not parse stands for itself.
std::string origin_of(const std::string& url) {
  auto parsed = parse_http_url(url);
  return parsed ? parsed->scheme + "://" + parsed->host + ":" + std::to_string(parsed->port) : url;
}

void drop_headers(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    for (auto n : names) {
      // Equal sizes are needed before std::equal, which reads n.size() characters of the header
      // name.
      if (h.first.size() == n.size() &&
          std::equal(n.begin(), n.end(), h.first.begin(),
                     [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }))
        return true;
    }
    return false;
  });
}

// Takes a stored request to its final answer. Each return after the lookup calls done first, so
// the id is unknown once the request has finished, whether it succeeded or not.
Response send(HttpState& state, std::uint64_t rid) {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(state.mutex);
    auto it = state.requests.find(rid);
    if (it == state.requests.end()) return Response::error("Unknown request id " + std::to_string(rid));
    // This reference keeps the Pending, and with it the flag that perform polls, alive after the
    // lock is released.
    pending = it->second;
  }
  // Takes the mutex itself, so it must not be called while the lock is held.
  auto done = [&] {
    std::lock_guard lock(state.mutex);
    state.requests.erase(rid);
  };
  // A working copy, since redirects may change the method, headers and body.
  FetchConfig config = pending->config;
  std::string url = config.url;
  for (int hop = 0;; ++hop) {
    // Checked again on each hop, so that a redirect cannot lead outside the scope.
    if (!state.scope.allows(url)) {
      done();
      return Response::error(url_not_allowed_text(url));
    }
    HttpExchange exchange;
    exchange.method = config.method;
    // The dereference relies on the scope admitting only URLs that parse_http_url accepts.
    exchange.url = parse_http_url(url)->normalized;
    exchange.headers = config.headers;
    exchange.body = config.body;
    exchange.connect_timeout_ms = config.connect_timeout_ms;
    exchange.cancelled = &pending->cancelled;
    auto reply = perform(exchange, &state.cookies);
    if (!reply) {
      done();
      return Response::error(reply.error());
    }
    auto location = header_value(reply->headers, "location");
    // With a limit of 0, or without a Location header, a redirect is returned like any other
    // answer.
    if (config.max_redirections > 0 && is_redirect(reply->status) && location) {
      // With the default of 20, hops 0 to 19 may each follow a redirect; one more on hop 20 is an
      // error.
      if (hop >= config.max_redirections) {
        done();
        return Response::error("Too many redirects while requesting " + config.url);
      }
      // A relative Location refers to the URL of this hop, not to the first one.
      auto next = resolve_url(url, *location);
      if (!next) {
        done();
        return Response::error("Invalid redirect location: " + *location);
      }
      // A POST answered with 302 goes on as a GET without a body. 307 and 308 keep method and
      // body, and so does a PUT answered with 301.
      bool drop_body = (reply->status == 303 && config.method != "HEAD") ||
                       ((reply->status == 301 || reply->status == 302) && config.method == "POST");
      if (drop_body) {
        config.method = config.method == "HEAD" ? "HEAD" : "GET";
        config.body.reset();
        // These headers describe the body that was just dropped.
        drop_headers(config.headers, {"content-type", "content-length", "content-encoding"});
      }
      // Credentials meant for one origin never travel to another.
      if (origin_of(*next) != origin_of(url)) {
        // They stay removed for the later hops, even if one returns to the first origin.
        drop_headers(config.headers, {"authorization", "cookie", "proxy-authorization"});
      }
      url = *next;
      continue;
    }
    done();
    Json headers = Json::array();
    // Pairs instead of an object, because a name such as Set-Cookie may occur more than once.
    for (const auto& [k, v] : reply->headers) headers.push_back(Json::array({k, v}));
    std::uint64_t body_id;
    {
      std::lock_guard lock(state.mutex);
      body_id = state.id();
      // The body stays in memory until fetch_read_body or fetch_cancel_body takes it out.
      state.bodies.emplace(body_id, std::move(reply->body));
    }
    return Response::json(Json{{"status", reply->status},
                               {"statusText", reply->status_text},
                               {"url", url},
                               {"headers", std::move(headers)},
                               {"rid", body_id}});
  }
}

}  // namespace

bridge::Plugin make_http_plugin(UrlScope scope) {
  auto state = std::make_shared<HttpState>(std::move(scope));
  bridge::Plugin plugin;
  plugin.name = kHttpPluginName;
  plugin.handler = [state](std::string_view command) -> std::optional<bridge::PluginTask> {
    // The tasks capture this copy because the view's text may be gone when they run.
    std::string name(command);
    if (command == "fetch") {
      return bridge::PluginTask([state, name](const bridge::Context& ctx) -> Response {
        auto config = read_config(ctx.request, name);
        if (!config) return Response::error(config.error());
        // Refuses a URL outside the scope before an id is given out; send repeats the check.
        if (!state->scope.allows(config->url)) return Response::error(url_not_allowed_text(config->url));
        auto pending = std::make_shared<Pending>();
        pending->config = std::move(*config);
        std::lock_guard lock(state->mutex);
        std::uint64_t id = state->id();
        state->requests.emplace(id, std::move(pending));
        return Response::json(id);
      });
    }
    if (command == "fetch_send") {
      return bridge::PluginTask([state, name](const bridge::Context& ctx) -> Response {
        auto rid = read_rid(ctx.request, name);
        if (!rid) return Response::error(rid.error());
        return send(*state, *rid);
      });
    }
    if (command == "fetch_read_body") {
      return bridge::PluginTask([state, name](const bridge::Context& ctx) -> Response {
        auto rid = read_rid(ctx.request, name);
        if (!rid) return Response::error(rid.error());
        std::lock_guard lock(state->mutex);
        auto it = state->bodies.find(*rid);
        if (it == state->bodies.end()) return Response::error("Unknown response id " + std::to_string(*rid));
        // Moved out and erased, so a second read of the same id gets an error.
        std::string body = std::move(it->second);
        state->bodies.erase(it);
        return Response::bytes(std::move(body));
      });
    }
    if (command == "fetch_cancel") {
      return bridge::PluginTask([state, name](const bridge::Context& ctx) -> Response {
        auto rid = read_rid(ctx.request, name);
        if (!rid) return Response::error(rid.error());
        std::lock_guard lock(state->mutex);
        // An unknown id is no error, as the request may have just finished. A flag set before
        // fetch_send makes perform return at once without connecting.
        if (auto it = state->requests.find(*rid); it != state->requests.end()) it->second->cancelled = true;
        return Response::nothing();
      });
    }
    if (command == "fetch_cancel_body") {
      return bridge::PluginTask([state, name](const bridge::Context& ctx) -> Response {
        auto rid = read_rid(ctx.request, name);
        if (!rid) return Response::error(rid.error());
        std::lock_guard lock(state->mutex);
        state->bodies.erase(*rid);
        return Response::nothing();
      });
    }
    return std::nullopt;
  };
  return plugin;
}

bridge::Plugin make_http_plugin() { return make_http_plugin(default_http_scope()); }

}  // namespace tallowmere::plugins
