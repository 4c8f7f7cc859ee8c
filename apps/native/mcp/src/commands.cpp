/*
 * Answers the connector's user commands: status, giving and withdrawing consent, starting and
 * stopping, choosing a port, pairing and revoking clients. The registration at the end ties
 * command names to handlers and names the arguments in the order the handlers take them. Handlers
 * get a connection from the shared LocalMcpState, change settings, consents, clients or the log,
 * and mostly finish with a freshly read status, so the caller sees the effect of its change.
 * Pairing needs a consent row to exist first, and the enabled setting is written before the server
 * is started or stopped.
 */
#include "mcp/commands.hpp"

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "mcp/http.hpp"
#include "mcp/server.hpp"
#include "mcp/store.hpp"

namespace tallowmere::local_mcp {
namespace {

using bridge::Context;
using bridge::Mode;
using bridge::Response;
using OrderedJson = nlohmann::ordered_json;
// Errors travel as plain text, so a message from the database layer can be handed on unchanged
// through std::unexpected.
template <class T>
using Result = std::expected<T, std::string>;

// Keeps SQL NULL apart from an empty text: NULL becomes JSON null, an empty column becomes "".
OrderedJson optional_text(sqlite::Statement& stmt, int column) {
  if (stmt.column_is_null(column)) return nullptr;
  return std::string(stmt.column_text(column));
}

// The status list and the pairing reply both build a client here, so they share the same keys.
// Neither the token nor its hash is part of the view. An ordered_json keeps insertion order, so
// the order of the assignments is the order in the output.
OrderedJson client_view(std::string id, std::string name, std::string workspace_id, std::string workspace_name,
                        std::string created_at, OrderedJson last_used_at) {
  OrderedJson view;
  view["id"] = std::move(id);
  view["name"] = std::move(name);
  view["workspaceId"] = std::move(workspace_id);
  view["workspaceName"] = std::move(workspace_name);
  view["createdAt"] = std::move(created_at);
  view["lastUsedAt"] = std::move(last_used_at);
  return view;
}

// The rows of one user's query (user id bound to ?1), one view per row.
template <class View>
Result<OrderedJson> user_rows(sqlite::Database& db, const std::string& sql, const std::string& user_id, View view) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_text(1, user_id);
  // Starting from an array makes a user without rows come out as [] and not as null.
  OrderedJson out = OrderedJson::array();
  for (;;) {
    // A step has three outcomes: an error, which discards the rows gathered so far; false, when no
    // row is left; and true, when the statement stands on a row that the view may read.
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    out.push_back(view(*stmt));
  }
}

// The replace handler swaps invalid UTF-8 in stored text for U+FFFD; with the default handler dump
// would throw. The -1 means no indentation, so the reply is a single line.
Result<Response> status_response(LocalMcpState& state, const std::string& user_id) {
  auto status = status_for(state, user_id);
  if (!status) return std::unexpected(status.error());
  return Response{Response::Kind::Json, status->dump(-1, ' ', false, bridge::Json::error_handler_t::replace)};
}

// The first `limit` characters (code points) of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t limit) {
  // Each turn takes one lead byte and then its continuation bytes (10xxxxxx), so a cut cannot fall
  // inside a character. With limit 2, "aéb" (61 C3 A9 62) moves i to 1, then to 3, and returns
  // "aé".
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < limit) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(text.substr(0, i));
}

// The consent's workspace name, or nothing when there is no consent.
Result<std::optional<std::string>> consent_name(sqlite::Database& db, const std::string& user_id,
                                                const std::string& workspace_id) {
  auto stmt = db.prepare("SELECT workspace_name FROM local_mcp_consents WHERE user_id = ?1 AND workspace_id = ?2");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_text(1, user_id).bind_text(2, workspace_id);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // A missing row is a success holding an empty optional, which keeps it apart from a failed
  // query. The callers differ here: pair and set_scenario_write refuse, while withdraw_consent
  // carries on.
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(std::string(stmt->column_text(0)));
}

// Writes the consent, the setting and the log row before starting the server, so a failed write
// returns without a start. The earlier writes are kept in that case.
Result<Response> enable(const Context& ctx, LocalMcpState& state, std::string user_id, std::string workspace_id,
                        std::string workspace_name, std::string consent_version) {
  // Blank means empty after trimming, but the workspace id is stored as given. Later lookups
  // compare it exactly, so they must pass the same text.
  if (trim(workspace_id).empty() || trim(consent_version).empty()) return std::unexpected(std::string(kInvalid));
  auto db = state.connection();
  if (!db) return std::unexpected(db.error());
  std::string name(trim(workspace_name));
  std::string at = now();
  // Giving consent again for the same user and workspace renews the row. The update names only
  // three columns, so allow_scenario_write keeps its value.
  auto upsert = db->prepare(
      "INSERT INTO local_mcp_consents (user_id, workspace_id, workspace_name, version, accepted_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(user_id, workspace_id) DO UPDATE SET "
      "workspace_name = excluded.workspace_name, version = excluded.version, accepted_at = excluded.accepted_at");
  if (!upsert) return std::unexpected(upsert.error());
  upsert->bind_text(1, user_id).bind_text(2, workspace_id).bind_text(3, name).bind_text(4, consent_version).bind_text(5, at);
  if (auto r = upsert->run(); !r) return std::unexpected(r.error());
  if (auto r = set_setting(*db, "enabled", "1"); !r) return std::unexpected(r.error());
  if (auto r = log_event(*db, user_id, kProductName, name, "CONSENT_GIVEN", std::nullopt, true); !r)
    return std::unexpected(r.error());
  (void)start(ctx.app, ctx.states);
  // The result of start is dropped, so a failed start does not fail the command. The caller has to
  // look at the status's running field.
  return status_response(state, user_id);
}

// Touches no consent row. The enabled setting is one value for the whole database, so user_id only
// selects whose rows the returned status shows.
Result<Response> start_command(const Context& ctx, LocalMcpState& state, std::string user_id) {
  auto db = state.connection();
  if (!db) return std::unexpected(db.error());
  if (auto r = set_setting(*db, "enabled", "1"); !r) return std::unexpected(r.error());
  (void)start(ctx.app, ctx.states);
  return status_response(state, user_id);
}

// The setting is written first: if that fails, the server is left as it was and still matches the
// stored value. Consents and client rows stay in place.
Result<Response> disable(const Context&, LocalMcpState& state, std::string user_id) {
  auto db = state.connection();
  if (!db) return std::unexpected(db.error());
  if (auto r = set_setting(*db, "enabled", "0"); !r) return std::unexpected(r.error());
  stop(state);
  return status_response(state, user_id);
}

// Only stores the preferred port. A running server is not touched here, so the status may show a
// port that differs from preferredPort.
Result<Response> set_port(const Context&, LocalMcpState& state, std::string user_id, std::uint16_t port) {
  // 1024 is the lowest port accepted, as many systems reserve the ones below it. The upper end,
  // 65535, is already set by the 16-bit type.
  if (port < 1024) return std::unexpected(std::string(kInvalidPort));
  auto db = state.connection();
  if (!db) return std::unexpected(db.error());
  if (auto r = set_setting(*db, "port", std::to_string(port)); !r) return std::unexpected(r.error());
  return status_response(state, user_id);
}

// Creates a client for a workspace the user has consented to. The row gets only the token's hash,
// so the plain token in this reply cannot be read back from the database later.
Result<Response> pair(const Context&, LocalMcpState& state, std::string user_id, std::string workspace_id,
                      std::string raw_name) {
  // Trimming comes before the cut, so leading blanks do not use up the limit. A name made only of
  // blanks ends up empty and is refused before the database is opened.
  std::string name = first_chars(trim(raw_name), kMaxClientNameChars);
  if (name.empty()) return std::unexpected(std::string(kNameRequired));
  auto db = state.connection();
  if (!db) return std::unexpected(db.error());
  auto workspace_name = consent_name(*db, user_id, workspace_id);
  // Two layers to unpack: the outer one is a failed query, the inner one a missing consent. The
  // workspace name comes from the consent row, not from the caller.
  if (!workspace_name) return std::unexpected(workspace_name.error());
  if (!*workspace_name) return std::unexpected(std::string(kConsentRequired));
  // Token and id are both made before the insert, so a failing random source leaves no
  // half-finished client behind.
  auto token = new_pairing_token();
  if (!token) return std::unexpected(token.error());
  auto id = new_id();
  if (!id) return std::unexpected(id.error());
  std::string created_at = now();
  std::string hash = hash_token(*token);
  // last_used_at starts as NULL, which the reply below mirrors by passing nullptr to client_view.
  auto insert = db->prepare(
      "INSERT INTO local_mcp_clients (id, user_id, workspace_id, workspace_name, name, token_hash, created_at, "
      "last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL)");
  if (!insert) return std::unexpected(insert.error());
  insert->bind_text(1, *id)
      .bind_text(2, user_id)
      .bind_text(3, workspace_id)
      .bind_text(4, **workspace_name)
      .bind_text(5, name)
      .bind_text(6, hash)
      .bind_text(7, created_at);
  if (auto r = insert->run(); !r) return std::unexpected(r.error());
  if (auto r = log_event(*db, user_id, name, **workspace_name, "PAIRED", std::nullopt, true); !r)
    return std::unexpected(r.error());
  // Read after the insert, so the client list in this status already holds the new client.
  auto status = status_for(state, user_id);
  if (!status) return std::unexpected(status.error());
  OrderedJson result;
  result["token"] = *token;
  result["client"] = client_view(*id, name, workspace_id, **workspace_name, created_at, nullptr);
  result["status"] = std::move(*status);
  return Response{Response::Kind::Json, result.dump(-1, ' ', false, bridge::Json::error_handler_t::replace)};
}

// Removes one client, or all clients of the user when no client id is given.
Result<Response> revoke(const Context&, LocalMcpState& state, std::string user_id,
                        std::optional<std::string> client_id) {
  auto db = state.connection();
  if (!db) return std::unexpected(db.error());
  // One of two fixed conditions, shared by the SELECT and the DELETE so that both address the same
  // rows. The user id is in both, so an id belonging to another user matches nothing.
  const char* where = client_id ? "user_id = ?1 AND id = ?2" : "user_id = ?1";
  // The log needs the names after the delete, when the rows are gone, so they are collected first.
  std::vector<std::pair<std::string, std::string>> removed;  // name, workspace name
  {
    // The enclosing block ends this statement before the DELETE is prepared, so no read is still
    // open on the table.
    auto select = db->prepare(std::string("SELECT name, workspace_name FROM local_mcp_clients WHERE ") + where);
    if (!select) return std::unexpected(select.error());
    select->bind_text(1, user_id);
    if (client_id) select->bind_text(2, *client_id);
    for (;;) {
      auto row = select->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      removed.emplace_back(std::string(select->column_text(0)), std::string(select->column_text(1)));
    }
  }
  auto remove = db->prepare(std::string("DELETE FROM local_mcp_clients WHERE ") + where);
  if (!remove) return std::unexpected(remove.error());
  remove->bind_text(1, user_id);
  if (client_id) remove->bind_text(2, *client_id);
  if (auto r = remove->run(); !r) return std::unexpected(r.error());
  // Writes one log row per removed client. When nothing matched, the loop is skipped and the
  // command still succeeds.
  for (const auto& [name, workspace] : removed) {
    if (auto r = log_event(*db, user_id, name, workspace, "REVOKED", std::nullopt, true); !r)
      return std::unexpected(r.error());
  }
  return status_response(state, user_id);
}

Result<Response> withdraw_consent(const Context&, LocalMcpState& state, std::string user_id,
                                  std::string workspace_id) {
  auto db = state.connection();
  if (!db) return std::unexpected(db.error());
  // Must be read before the deletes, which remove the row holding the name.
  auto name = consent_name(*db, user_id, workspace_id);
  if (!name) return std::unexpected(name.error());
  // Clients go first: if the second delete fails, what remains is a consent without clients, not
  // clients without a consent.
  for (const char* sql : {"DELETE FROM local_mcp_clients WHERE user_id = ?1 AND workspace_id = ?2",
                          "DELETE FROM local_mcp_consents WHERE user_id = ?1 AND workspace_id = ?2"}) {
    auto stmt = db->prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_text(1, user_id).bind_text(2, workspace_id);
    if (auto r = stmt->run(); !r) return std::unexpected(r.error());
  }
  // Without a consent the name is logged as an empty text, and the withdrawal still counts as
  // done.
  if (auto r = log_event(*db, user_id, kProductName, name->value_or(""), "CONSENT_WITHDRAWN", std::nullopt, true); !r)
    return std::unexpected(r.error());
  // Counts the consents of all users, because they share one server. If users A and B hold one
  // consent each, A's withdrawal leaves 1 and the server runs on; B's leaves 0, so the setting
  // becomes "0" and the server stops.
  auto count = db->prepare("SELECT COUNT(*) FROM local_mcp_consents");
  if (!count) return std::unexpected(count.error());
  auto row = count->step();
  if (!row) return std::unexpected(row.error());
  if (*row && count->column_int64(0) == 0) {
    if (auto r = set_setting(*db, "enabled", "0"); !r) return std::unexpected(r.error());
    stop(state);
  }
  return status_response(state, user_id);
}

Result<Response> set_scenario_write(const Context&, LocalMcpState& state, std::string user_id,
                                    std::string workspace_id, bool allow) {
  auto db = state.connection();
  if (!db) return std::unexpected(db.error());
  auto name = consent_name(*db, user_id, workspace_id);
  if (!name) return std::unexpected(name.error());
  // An UPDATE that matches no row is no error in SQLite, so without this check a missing consent
  // would be logged and reported as a success.
  if (!*name) return std::unexpected(std::string(kConsentRequired));
  auto update = db->prepare(
      "UPDATE local_mcp_consents SET allow_scenario_write = ?3 WHERE user_id = ?1 AND workspace_id = ?2");
  if (!update) return std::unexpected(update.error());
  // Stored as 1 or 0; status_for reads it back with != 0.
  update->bind_text(1, user_id).bind_text(2, workspace_id).bind_int64(3, allow ? 1 : 0);
  if (auto r = update->run(); !r) return std::unexpected(r.error());
  if (auto r = log_event(*db, user_id, kProductName, **name,
                         allow ? "SCENARIO_WRITE_ALLOWED" : "SCENARIO_WRITE_REVOKED", std::nullopt, true);
      !r)
    return std::unexpected(r.error());
  return status_response(state, user_id);
}

}  // namespace

// Clients, consents and log rows are filtered by user, while the enabled setting, the ports and
// the last error concern the whole server. A query error fails the whole call, so no partial
// status is returned.
std::expected<nlohmann::ordered_json, std::string> status_for(LocalMcpState& state, const std::string& user_id) {
  auto db = state.connection();
  if (!db) return std::unexpected(db.error());

  // created_at is text, but now() writes UTC in a fixed-width form, so sorting it as text also
  // sorts it by time. The column numbers in the lambda follow the SELECT list and must change with
  // it.
  auto clients = user_rows(
      *db,
      "SELECT id, name, workspace_id, workspace_name, created_at, last_used_at FROM local_mcp_clients "
      "WHERE user_id = ?1 ORDER BY created_at DESC",
      user_id, [](sqlite::Statement& stmt) {
        return client_view(std::string(stmt.column_text(0)), std::string(stmt.column_text(1)),
                           std::string(stmt.column_text(2)), std::string(stmt.column_text(3)),
                           std::string(stmt.column_text(4)), optional_text(stmt, 5));
      });
  if (!clients) return std::unexpected(clients.error());
  auto consents = user_rows(
      *db,
      "SELECT workspace_id, workspace_name, version, accepted_at, allow_scenario_write FROM local_mcp_consents "
      "WHERE user_id = ?1 ORDER BY accepted_at DESC",
      user_id, [](sqlite::Statement& stmt) {
        OrderedJson view;
        view["workspaceId"] = std::string(stmt.column_text(0));
        view["workspaceName"] = std::string(stmt.column_text(1));
        view["version"] = std::string(stmt.column_text(2));
        view["acceptedAt"] = std::string(stmt.column_text(3));
        view["allowScenarioWrite"] = stmt.column_int64(4) != 0;
        return view;
      });
  if (!consents) return std::unexpected(consents.error());
  // Sorted by id and not by time: times have whole seconds, so events within one second would have
  // no fixed order. The limit is a constant joined into the text; the user id is bound.
  auto log = user_rows(
      *db,
      "SELECT id, at, client_name, workspace_name, event, tool, success FROM local_mcp_log "
      "WHERE user_id = ?1 ORDER BY id DESC LIMIT " + std::to_string(kStatusLogRows),
      user_id, [](sqlite::Statement& stmt) {
        OrderedJson view;
        view["id"] = stmt.column_int64(0);
        view["at"] = std::string(stmt.column_text(1));
        view["clientName"] = std::string(stmt.column_text(2));
        view["workspaceName"] = std::string(stmt.column_text(3));
        view["event"] = std::string(stmt.column_text(4));
        view["tool"] = optional_text(stmt, 5);
        view["success"] = stmt.column_int64(6) != 0;
        return view;
      });
  if (!log) return std::unexpected(log.error());
  auto enabled = setting(*db, "enabled");
  if (!enabled) return std::unexpected(enabled.error());
  // Read once and used for both running and port, so the two cannot disagree within one status.
  auto port = state.running_port();
  std::uint16_t preferred = preferred_port(*db);
  OrderedJson error = nullptr;
  {
    // A poisoned lock leaves error as null and does not fail the status. The block releases the
    // lock before the object is put together.
    auto last_error = state.last_error().lock();
    if (!last_error.poisoned() && last_error->has_value()) error = **last_error;
  }

  OrderedJson status;
  status["supported"] = true;
  // A missing row counts as disabled, as does any value other than "1".
  status["enabled"] = *enabled && **enabled == "1";
  status["running"] = port.has_value();
  // Both branches are wrapped in OrderedJson because the conditional operator needs a common type.
  status["port"] = port ? OrderedJson(*port) : OrderedJson(nullptr);
  status["preferredPort"] = preferred;
  status["error"] = std::move(error);
  status["clients"] = std::move(*clients);
  status["consents"] = std::move(*consents);
  status["log"] = std::move(*log);
  return status;
}

// The prefix is followed by 32 random bytes (256 bits) in URL-safe base64. pair hashes the whole
// text, prefix included, so a token must be compared in that same form.
std::expected<std::string, std::string> new_pairing_token() {
  auto bytes = crypto::random_bytes(32);
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(kTokenPrefix) + common::base64url_encode(*bytes);
}

// The argument list of each entry must match its handler's parameters after the context and the
// state, in order and type.
void register_local_mcp_commands(bridge::CommandTable& table) {
  using namespace bridge::arg;
  using bridge::args;
  table.add<LocalMcpState>("local_mcp_status", Mode::Sync, args(String{"userId"}),
                           [](const Context&, LocalMcpState& state, std::string user_id) {
                             return status_response(state, user_id);
                           });
  // The two commands that call start are registered as Async, the others as Sync.
  table.add<LocalMcpState>(
      "local_mcp_enable", Mode::Async,
      args(String{"userId"}, String{"workspaceId"}, String{"workspaceName"}, String{"consentVersion"}), enable);
  table.add<LocalMcpState>("local_mcp_start", Mode::Async, args(String{"userId"}), start_command);
  table.add<LocalMcpState>("local_mcp_disable", Mode::Sync, args(String{"userId"}), disable);
  table.add<LocalMcpState>("local_mcp_set_port", Mode::Sync, args(String{"userId"}, Port{"port"}), set_port);
  table.add<LocalMcpState>("local_mcp_pair", Mode::Sync, args(String{"userId"}, String{"workspaceId"}, String{"name"}),
                           pair);
  // Leaving out clientId is meaningful: revoke then removes every client of the user.
  table.add<LocalMcpState>("local_mcp_revoke", Mode::Sync, args(String{"userId"}, OptionalString{"clientId"}),
                           revoke);
  table.add<LocalMcpState>("local_mcp_withdraw_consent", Mode::Sync, args(String{"userId"}, String{"workspaceId"}),
                           withdraw_consent);
  table.add<LocalMcpState>("local_mcp_set_scenario_write", Mode::Sync,
                           args(String{"userId"}, String{"workspaceId"}, Boolean{"allow"}), set_scenario_write);
  table.add<LocalMcpState>(
      "local_mcp_respond", Mode::Sync,
      args(String{"requestId"}, String{"clientId"}, OptionalString{"response"}, ToolEvents{"toolEvents"}),
      [](const Context&, LocalMcpState& state, std::string request_id, std::string client_id,
         std::optional<std::string> response, std::vector<bridge::ToolEvent> events) -> Result<Response> {
        // Success carries no value, so the reply is empty and not a status. The lambda spells out
        // its return type because its two returns have different types.
        auto r = respond(state, request_id, client_id, std::move(response), events);
        if (!r) return std::unexpected(r.error());
        return Response::nothing();
      });
}

}  // namespace tallowmere::local_mcp
