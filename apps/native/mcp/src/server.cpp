/*
 * Serves HTTP on the loopback interface and relays each accepted JSON-RPC request to the app's
 * page, then writes the page's answer back on the same socket. start binds a port and spawns
 * serve, which runs one handle_connection per peer; a request that passes its checks goes on to
 * relay. relay parks an AnswerSlot in the state's pending map and emits an event with the request
 * id, and respond uses that id to find the slot again. The running listener, the pending map and
 * the last error are shared through locks, so code here checks poisoned() before touching them.
 */
#include "mcp/server.hpp"

#include <array>
#include <exception>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "bridge/runtime.hpp"
#include "common/json.hpp"
#include "mcp/http.hpp"
#include "mcp/store.hpp"
#include "vault/state.hpp"

namespace tallowmere::local_mcp {
namespace {

using asio::ip::tcp;
// Covers the whole request, not each read: the timer is set once, so a peer sending a byte at a
// time gains nothing.
constexpr auto kReadLimit = std::chrono::seconds(15);
// Errors come back as values next to the result instead of being thrown, so each await site
// decides whether to look at them.
constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

// Exceptions escaping a task reach the runtime, which reports them.
void rethrow_failure(std::exception_ptr failure) {
  // The pointer is null when the task ended normally, and rethrowing a null pointer is undefined.
  if (failure) std::rethrow_exception(failure);
}

// An absent header is nullopt and an empty one is an empty string. The content-type check depends
// on that difference.
std::optional<std::string> header(const HttpRequest& request, const std::string& name) {
  auto it = request.headers.find(name);
  if (it == request.headers.end()) return std::nullopt;
  return it->second;
}

// Writes one answer, then shuts the sending side. Failures are silent.
asio::awaitable<void> write_response(tcp::socket& socket, int status, const ExtraHeaders& extra,
                                     std::string_view body) {
  // asio::buffer does not own its bytes, so the text must stay in this coroutine's frame until the
  // write is done.
  std::string bytes = response_bytes(status, extra, body);
  co_await asio::async_write(socket, asio::buffer(bytes), kAwait);
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

const ExtraHeaders& unauthorized_headers() {
  static const ExtraHeaders headers{{"WWW-Authenticate", "Bearer realm=\"Brannoway Private Vault\""}};
  return headers;
}

// Used both for a missing token and for an unknown one, so the caller cannot tell which it was.
std::string unauthorized_body() {
  return error_body("invalid_token",
                    "The pairing token is missing, wrong or revoked. Create a new one in Brannoway: Settings \xE2\x86\x92 "
                    "Security \xE2\x86\x92 Connected AI apps \xE2\x86\x92 Local connector.");
}

std::string unavailable_body() { return error_body("temporarily_unavailable", "Try again shortly."); }

// Shared by handle_connection and its timer handler, so the socket outlives whichever ends first.
// Both run on the connection's strand, which is why the plain bools need no lock.
struct Connection {
  Connection(tcp::socket s, const asio::any_io_executor& executor) : socket(std::move(s)), timer(executor) {}
  tcp::socket socket;
  asio::steady_timer timer;
  // Cleared once reading ends, so that a late timer cannot cancel the writing of the answer.
  bool reading = true;
  bool timed_out = false;
};

void remove_pending(LocalMcpState& state, const std::string& request_id) {
  // Declared outside the locked block so that the entry, and the sender in it, is destroyed after
  // the map's lock is released.
  std::optional<PendingRequest> removed;
  {
    auto pending = state.pending().lock();
    if (pending.poisoned()) return;
    auto it = pending->find(request_id);
    if (it == pending->end()) return;
    removed.emplace(std::move(it->second));
    pending->erase(it);
  }
}

// Hands an accepted request to the page and writes its answer.
asio::awaitable<void> relay(bridge::AppHandle* app, bridge::StateRegistry* states,
                            std::shared_ptr<LocalMcpState> state, tcp::socket& socket, const PairedClient& client,
                            const Json& value) {
  // Best effort: if the time cannot be stored, the request still goes on.
  if (auto db = state->connection()) {
    if (auto update = db->prepare("UPDATE local_mcp_clients SET last_used_at = ?1 WHERE id = ?2")) {
      std::string at = now();
      update->bind_text(1, at).bind_text(2, client.id);
      (void)update->run();
    }
  }
  std::uint64_t number = state->next_request();
  auto suffix = new_id();
  if (!suffix) {
    co_await write_response(socket, 503, {}, unavailable_body());
    co_return;
  }
  std::string request_id = std::to_string(number) + "-" + *suffix;

  // The slot enters the map before the event is emitted; otherwise a quick answer could arrive
  // before there is an entry to match it.
  auto slot = std::make_shared<AnswerSlot>(co_await asio::this_coro::executor);
  {
    auto pending = state->pending().lock();
    if (!pending.poisoned()) (*pending)[request_id] = PendingRequest{AnswerSender(slot)};
  }

  // The body travels as compact JSON text inside the event. The replace handler substitutes
  // invalid UTF-8, where the default one would throw. The unlocked flag is a snapshot taken now
  // and may be out of date when the page reads it.
  Json event = {
      {"requestId", request_id},
      {"clientId", client.id},
      {"clientName", client.name},
      {"userId", client.user_id},
      {"workspaceId", client.workspace_id},
      {"unlocked", vault_unlocked_for(*states, client.user_id)},
      {"allowScenarioWrite", client.allow_scenario_write},
      {"body", value.dump(-1, ' ', false, Json::error_handler_t::replace)},
  };
  // co_await is not allowed inside a catch block, so the failure is noted here and answered after
  // it.
  bool emitted = true;
  try {
    app->emit(std::string(kRequestEvent), event);
  } catch (const std::exception&) {
    emitted = false;
  }
  if (!emitted) {
    remove_pending(*state, request_id);
    co_await write_response(socket, 200, {}, rpc_error_body(value, kNotReadyMessage));
    co_return;
  }

  AnswerSlot::Result result = co_await slot->wait(state->answer_timeout());
  // Matters after a timeout, when the entry is still in the map; a late respond then finds
  // nothing. After an answer or a stop the entry is already gone and this does nothing.
  remove_pending(*state, request_id);
  if (result.outcome == AnswerSlot::Outcome::Answered) {
    // An answer without text gives 202 and an empty body, as for a JSON-RPC notification, which
    // expects no reply.
    if (result.answer)
      co_await write_response(socket, 200, {}, *result.answer);
    else
      co_await write_response(socket, 202, {}, "");
    co_return;
  }
  // Reached on a timeout and also when stop drops the sender. The HTTP status stays 200 because
  // the error is carried in the JSON-RPC body.
  co_await write_response(socket, 200, {}, rpc_error_body(value, kTimeoutMessage));
}

asio::awaitable<void> handle_connection(bridge::AppHandle* app, bridge::StateRegistry* states,
                                        std::shared_ptr<LocalMcpState> state, tcp::socket socket,
                                        std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  auto conn = std::make_shared<Connection>(std::move(socket), executor);
  conn->timer.expires_after(kReadLimit);
  conn->timer.async_wait([conn](asio::error_code ec) {
    // Cancelling a timer cannot recall a handler that is already queued, so reading is checked as
    // well as the error code.
    if (ec || !conn->reading) return;
    conn->timed_out = true;
    asio::error_code ignored;
    // Ends the pending read with an error; the loop then sees timed_out and returns.
    conn->socket.cancel(ignored);
  });

  RequestReader reader;
  RequestReader::Step step;
  std::vector<char> buffer(kReadChunk);
  for (;;) {
    auto [ec, n] = co_await conn->socket.async_read_some(asio::buffer(buffer), kAwait);
    if (conn->timed_out) co_return;  // too slow: closed without an answer
    // A peer that closes before its request is complete is treated like a malformed one and gets
    // 400.
    if (ec || n == 0) {
      step = {RequestReader::Step::Kind::Refused, 400};
      break;
    }
    step = reader.feed(std::string_view(buffer.data(), n));
    if (step.kind != RequestReader::Step::Kind::NeedMore) break;
  }
  conn->reading = false;
  conn->timer.cancel();
  tcp::socket& out = conn->socket;

  if (step.kind == RequestReader::Step::Kind::Refused) {
    co_await write_response(out, step.status, {}, error_body("invalid_request", "Malformed request."));
    co_return;
  }
  HttpRequest& request = reader.request();
  // Web pages in a browser can reach loopback ports too, so both headers are checked before the
  // path, the method or the token. A refused host or origin gets 403 whatever else it sent.
  if (!host_allowed(header(request, "host"), port) || !origin_allowed(header(request, "origin"))) {
    co_await write_response(
        out, 403, {},
        error_body("forbidden", "Brannoway accepts requests only from apps on this computer, not from web pages."));
    co_return;
  }
  if (request.path != "/mcp") {
    co_await write_response(out, 404, {}, error_body("not_found", "Use the /mcp endpoint."));
    co_return;
  }
  if (request.method != "POST") {
    static const ExtraHeaders allow_post{{"Allow", "POST"}};
    co_await write_response(out, 405, allow_post,
                            error_body("method_not_allowed", "This server answers POST requests only."));
    co_return;
  }
  auto token = bearer(request.headers);
  if (!token) {
    co_await write_response(out, 401, unauthorized_headers(), unauthorized_body());
    co_return;
  }
  // Starts as an error so that a failed connection ends in 503. After the lookup there are three
  // cases: an error gives 503, an empty optional gives 401, and a client lets the request
  // continue.
  std::expected<std::optional<PairedClient>, std::string> client = std::unexpected(std::string());
  if (auto db = state->connection()) client = client_for_token(*db, *token);
  if (!client) {
    co_await write_response(out, 503, {}, unavailable_body());
    co_return;
  }
  if (!*client) {
    co_await write_response(out, 401, unauthorized_headers(), unauthorized_body());
    co_return;
  }
  // A missing header is let through. Parameters are fine too: "Application/JSON; charset=utf-8"
  // passes, "text/plain" gets 415.
  if (auto type = header(request, "content-type"); type && !ascii_lower(*type).starts_with("application/json")) {
    co_await write_response(out, 415, {}, error_body("unsupported_media_type", "Send application/json."));
    co_return;
  }
  // The whole body: a NUL byte does not end it.
  auto value = common::parse_json(request.body, {.max_depth = kMaxBodyDepth});
  if (!value) {
    co_await write_response(out, 400, {}, kParseErrorBody);
    co_return;
  }
  // relay borrows the socket, the client and the parsed value from this frame, so it must be
  // awaited here and not spawned.
  co_await relay(app, states, std::move(state), out, **client, *value);
}

asio::awaitable<void> serve(bridge::AppHandle* app, bridge::StateRegistry* states,
                            std::shared_ptr<LocalMcpState> state, asio::io_context* io,
                            std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<ShutdownSignal> signal,
                            std::uint16_t port) {
  while (!signal->fired()) {
    // Each accepted socket gets a strand of its own, so connections do not hold up each other or
    // the accept loop.
    auto [ec, socket] =
        co_await acceptor->async_accept(asio::any_io_executor(asio::make_strand(*io)), kAwait);
    // stop may have fired while the accept was pending; a socket accepted at that moment is
    // dropped unanswered.
    if (signal->fired()) break;
    if (ec) continue;
    asio::error_code peer_error;
    auto peer = socket.remote_endpoint(peer_error);
    // The listener is bound to loopback already, so this is a second check. An error here means
    // the peer's address could not be read, and the socket is closed as well.
    if (peer_error || !peer.address().is_loopback()) {
      socket.close(peer_error);
      continue;
    }
    auto executor = socket.get_executor();
    asio::co_spawn(executor, handle_connection(app, states, state, std::move(socket), port), rethrow_failure);
  }
  asio::error_code ignored;
  acceptor->close(ignored);
}

}  // namespace

// Looks the client up by the hash of its token. The join needs a consent row for the same user and
// workspace, so a client whose consent is gone counts as unknown. An empty optional means no such
// client, an error means the database failed.
std::expected<std::optional<PairedClient>, std::string> client_for_token(sqlite::Database& db,
                                                                         std::string_view token) {
  if (token.size() <= 3 || !token.starts_with(kTokenPrefix)) return std::optional<PairedClient>();
  std::string hash = hash_token(token);
  auto stmt = db.prepare(
      "SELECT c.id, c.user_id, c.workspace_id, c.name, s.allow_scenario_write "
      "FROM local_mcp_clients c JOIN local_mcp_consents s "
      "ON s.user_id = c.user_id AND s.workspace_id = c.workspace_id WHERE c.token_hash = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_text(1, hash);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<PairedClient>();
  // The column numbers follow the order of the SELECT list, so change both together.
  return PairedClient{std::string(stmt->column_text(0)), std::string(stmt->column_text(1)),
                      std::string(stmt->column_text(2)), std::string(stmt->column_text(3)),
                      stmt->column_int64(4) != 0};
}

// A setting that is missing, unreadable, not a number or below 1024 gives the default port: "80"
// is ignored, "8090" is used.
std::uint16_t preferred_port(sqlite::Database& db) {
  auto stored = setting(db, "port");
  if (!stored || !*stored) return kDefaultPort;
  auto port = parse_decimal(**stored, 65535);
  if (!port || *port < 1024) return kDefaultPort;
  return static_cast<std::uint16_t>(*port);
}

// Returns the port of the listener that is already running, if there is one, so repeated calls are
// harmless. This first look is only a shortcut; the check that counts is made under the running
// lock after binding.
std::expected<std::uint16_t, std::string> start(bridge::AppHandle& app, bridge::StateRegistry& states) {
  auto state = states.try_get<LocalMcpState>();
  auto runtime = states.try_get<bridge::Runtime>();
  if (!state || !runtime) return std::unexpected(std::string(kStateError));
  if (auto port = state->running_port()) return *port;

  std::uint16_t preferred;
  {
    auto db = state->connection();
    if (!db) return std::unexpected(db.error());
    preferred = preferred_port(*db);
  }

  asio::io_context& io = runtime->io();
  auto strand = asio::make_strand(io);
  std::shared_ptr<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  std::string last_bind_error;
  // Tries up to ten ports in a row and stops at the top of the range: from 65530 it tries six,
  // ending at 65535.
  for (unsigned i = 0; i < 10; ++i) {
    unsigned candidate = preferred + i;
    if (candidate > 65535) break;
    auto listener = std::make_shared<tcp::acceptor>(strand);
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(candidate));
    asio::error_code ec;
    listener->open(endpoint.protocol(), ec);
    // On POSIX systems this lets a restart bind a port whose old connections are still in
    // TIME_WAIT.
    if (!ec) listener->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) listener->bind(endpoint, ec);
    if (!ec) listener->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      last_bind_error = ec.message();
      continue;
    }
    acceptor = std::move(listener);
    port = static_cast<std::uint16_t>(candidate);
    break;
  }
  if (!acceptor) {
    // The prefix marks every failure to get a listener, whatever its cause; the text after it is
    // from the last port tried.
    std::string text = "PORT_BUSY:" + last_bind_error;
    auto last_error = state->last_error().lock();
    if (!last_error.poisoned()) *last_error = text;
    return std::unexpected(text);
  }

  auto signal = std::make_shared<ShutdownSignal>(acceptor);
  {
    // Two starts can both get this far with different ports. If one holds 8090 and the other has
    // bound 8091, the second finds the first here, closes 8091 and returns 8090.
    auto running = state->running().lock();
    std::optional<std::uint16_t> winner;
    if (running.poisoned() || running->has_value()) {
      if (!running.poisoned()) winner = (*running)->port;
    } else {
      running->emplace(Running{port, ShutdownSender(signal)});
    }
    if (running.poisoned() || winner) {
      asio::error_code ignored;
      acceptor->close(ignored);
      if (!winner) return std::unexpected(std::string(kStateError));
      return *winner;
    }
  }
  {
    auto last_error = state->last_error().lock();
    if (!last_error.poisoned()) last_error->reset();
  }
  // The shutdown sender was published before this spawn, so a stop in between is not lost: serve
  // sees the fired signal before its first accept. The tasks keep raw pointers to app and states,
  // which must outlive them.
  asio::co_spawn(strand, serve(&app, &states, state, &io, acceptor, signal, port), rethrow_failure);
  return port;
}

void start_if_enabled(bridge::AppHandle& app, bridge::StateRegistry& states) {
  auto state = states.try_get<LocalMcpState>();
  auto runtime = states.try_get<bridge::Runtime>();
  if (!state || !runtime) return;
  auto db = state->connection();
  if (!db) return;
  auto enabled = setting(*db, "enabled");
  // Only the exact text "1" enables the server; a missing or unreadable setting leaves it off.
  if (!enabled || !*enabled || **enabled != "1") return;
  runtime->spawn([&app, &states] { (void)start(app, states); });
}

void stop(LocalMcpState& state) {
  std::optional<Running> taken;
  {
    auto running = state.running().lock();
    if (!running.poisoned() && running->has_value()) {
      taken = std::move(*running);
      // Moving from an optional leaves it engaged, so without the reset running_port would still
      // report a listener.
      running->reset();
    }
  }
  if (taken) taken->shutdown.send_true();
  taken.reset();

  // Swapped out under the lock and destroyed at the end of the function, when the lock is free.
  std::map<std::string, PendingRequest> released;
  {
    auto pending = state.pending().lock();
    if (!pending.poisoned()) released.swap(*pending);
  }
  // Dropping the senders closes the slots: each waiting request answers now.
}

// Without a vault state, with a poisoned lock or with another user's session, the vault counts as
// locked.
bool vault_unlocked_for(bridge::StateRegistry& states, const std::string& user_id) {
  auto vault = states.try_get<vault::NativeVaultState>();
  if (!vault) return false;
  auto session = vault->session().lock();
  if (session.poisoned()) return false;
  return session->has_value() && (*session)->user_id == user_id;
}

// An unknown request id is not an error: its tool events are still logged and the call succeeds.
std::expected<void, std::string> respond(LocalMcpState& state, const std::string& request_id,
                                         const std::string& client_id, std::optional<std::string> response,
                                         const std::vector<bridge::ToolEvent>& tool_events) {
  std::optional<AnswerSender> sender;
  {
    auto pending = state.pending().lock();
    if (pending.poisoned()) return std::unexpected(std::string(kStateError));
    // The page answers the request it was given; `clientId` only names whose
    // tool events are logged.
    auto it = pending->find(request_id);
    if (it != pending->end()) {
      // Taking the sender out under the lock means that only one caller can answer a request.
      sender.emplace(std::move(it->second.sender));
      pending->erase(it);
    }
  }
  if (!tool_events.empty()) {
    if (auto db = state.connection()) {
      auto stmt = db->prepare("SELECT user_id, name, workspace_name FROM local_mcp_clients WHERE id = ?1");
      if (stmt) {
        stmt->bind_text(1, client_id);
        auto row = stmt->step();
        if (row && *row) {
          // SQLite's column text does not survive a reset, so the values are copied first. The
          // reset then ends the read before log_event writes on the same connection.
          std::string user_id(stmt->column_text(0)), name(stmt->column_text(1)), workspace(stmt->column_text(2));
          stmt->reset();
          std::size_t count = std::min(tool_events.size(), kMaxLoggedToolEvents);
          for (std::size_t i = 0; i < count; ++i) {
            const auto& event = tool_events[i];
            bool blocked = event.code && *event.code == "VAULT_LOCKED";
            (void)log_event(*db, user_id, name, workspace, blocked ? "BLOCKED" : "TOOL_CALL", event.tool, event.ok);
          }
        }
      }
    }
  }
  // Sent after the logging, whose failures do not hold back the answer.
  if (sender) sender->send(std::move(response));
  return {};
}

}  // namespace tallowmere::local_mcp
