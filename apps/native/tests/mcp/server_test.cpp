/*
 * Tests the connector inside the test process: real commands, database and listener, with FakePage
 * in place of the app's page. Commands run through call() and change the database and the shared
 * LocalMcpState; HTTP requests go over loopback sockets to the port that state has opened. A
 * request that passes the checks reaches the page as an event and holds its connection until
 * local_mcp_respond, a time-out or a stop answers it. Exchanges that need such an answer therefore
 * run on another thread while the test thread takes the event.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <thread>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>

#include "bridge/runtime.hpp"
#include "bridge/table.hpp"
#include "mcp/commands.hpp"
#include "mcp/http.hpp"
#include "mcp/server.hpp"
#include "mcp/store.hpp"
#include "raw_http.hpp"

namespace tallowmere::local_mcp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::http_exchange;
using testing::expected_answer;

// Keeps emitted events in order of arrival. emit() may run on the server's threads while the test
// waits in next_event(), so the mutex guards the queue.
class FakePage final : public bridge::AppHandle {
 public:
  std::string data_dir() const override { return ""; }
  std::string downloads_dir() const override { return ""; }
  std::string app_group_dir() const override { return ""; }
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({{"event", event}, {"payload", payload}});
    changed_.notify_all();
  }
  // The next event, or null after 20 s without one.
  Json next_event() {
    std::unique_lock lock(mutex_);
    // The predicate covers an event that came before the wait as well as a spurious wake-up. Null
    // lets the caller fail with a check instead of hanging.
    if (!changed_.wait_for(lock, 20s, [&] { return !events_.empty(); })) return Json();
    Json event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Json> events_;
};

// Builds the parts the commands need for each test afresh, so that ports, clients and log rows do
// not carry over from one test to the next.
class McpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallowmere-mcp-server-XXXXXX";
    root = ::mkdtemp(pattern);
    path = (root / "db.sqlite3").string();
    {
      // The tables must exist before the state and the commands use the file. This connection
      // closes at the end of the block.
      auto db = open_connection(path);
      ASSERT_TRUE(db);
      ASSERT_TRUE(initialize_tables(*db));
    }
    runtime = std::make_shared<bridge::Runtime>(bridge::Runtime::Options{2, 2});
    states.manage(runtime);
    // The time-out is read here, so a derived fixture has to change it in its constructor; its
    // test body would be too late.
    state = std::make_shared<LocalMcpState>(path, answer_timeout);
    states.manage(state);
    register_local_mcp_commands(table);
    base = testing::free_port_range();
  }
  void TearDown() override {
    // The order matters: stop() answers waiting requests and closes the listener by way of the
    // runtime, so the runtime must still be running. The files go last, when nothing uses them any
    // more.
    stop(*state);
    runtime->shutdown();
    fs::remove_all(root);
  }

  // Runs the command's table row directly on the calling thread. A failure comes back as an object
  // with the member "error", so tests can compare failures and results in the same way.
  Json call(const std::string& name, const Json& args) {
    bridge::Request request{name, args.dump(), false, {}, "main"};
    bridge::Context ctx{request, page, states, *runtime};
    auto row = table.find(name);
    EXPECT_TRUE(row) << name;
    bridge::Response response = row->run(ctx);
    if (!response.ok()) return Json{{"error", response.body}};
    return Json::parse(response.body);
  }

  // Enables the connector for user u / workspace w and pairs one client.
  std::string enable_and_pair(const std::string& user = "u", const std::string& workspace = "w") {
    // Without this, enabling would try the default port, where another test or an installed copy
    // may be listening.
    call("local_mcp_set_port", {{"userId", user}, {"port", base}});
    Json status = call("local_mcp_enable", {{"userId", user}, {"workspaceId", workspace},
                                            {"workspaceName", " Home "}, {"consentVersion", "2026-12-07.v1"}});
    EXPECT_EQ(status["running"], true) << status;
    // This is the port really opened, which can lie above `base` if that was taken in the
    // meantime.
    port = status["port"].get<std::uint16_t>();
    Json paired = call("local_mcp_pair", {{"userId", user}, {"workspaceId", workspace}, {"name", "Desk AI"}});
    client_id = paired["client"]["id"].get<std::string>();
    return paired["token"].get<std::string>();
  }

  // `more_headers` goes in unchanged, so each header in it must end with its own line end.
  std::string post(const std::string& token, const std::string& body, const std::string& more_headers = "") {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\n" + more_headers + "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // Short, so that tests without an answer end quickly. Tests that answer in time use the fixture
  // with the long wait.
  std::chrono::milliseconds answer_timeout = 400ms;
  fs::path root;
  std::string path;
  std::shared_ptr<bridge::Runtime> runtime;
  bridge::StateRegistry states;
  std::shared_ptr<LocalMcpState> state;
  bridge::CommandTable table;
  FakePage page;
  // `base` is the preferred port, the first of ten that were free; `port` is the one the server
  // reported.
  std::uint16_t base = 0;
  std::uint16_t port = 0;
  std::string client_id;
};

// The page gets the real 60 s to answer.
class McpServerLongWaitTest : public McpServerTest {
 protected:
  // The constructor runs before SetUp, which hands the value to the state.
  McpServerLongWaitTest() { answer_timeout = 60s; }
};

// The listener closes on the runtime shortly after stop().
bool eventually_free(int port) {
  // Polls for about 2 s, binding the port each time, which fails for as long as the listener is
  // open.
  for (int i = 0; i < 200; ++i) {
    if (testing::port_free(static_cast<std::uint16_t>(port))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// `id` is JSON text: 1 is passed as "1", the string a as "\"a\"".
std::string rpc_timeout(const std::string& id) {
  return R"({"error":{"code":-32000,"message":")" + std::string(kTimeoutMessage) + R"("},"id":)" + id +
         R"(,"jsonrpc":"2.0"})";
}

// Compares whole answers byte for byte, headers included, so that a refusal cannot change
// unnoticed.
TEST_F(McpServerTest, RefusalTableOnTheWire) {
  std::string token = enable_and_pair();
  ASSERT_EQ(token.size(), 47u);
  std::string host = "Host: localhost:" + std::to_string(port) + "\r\n";
  std::string auth = "Authorization: Bearer " + token + "\r\n";
  const std::string malformed = error_body("invalid_request", "Malformed request.");
  const std::string forbidden =
      error_body("forbidden", "Brannoway accepts requests only from apps on this computer, not from web pages.");
  const std::string unauthorized = expected_answer(
      401, "Unauthorized",
      error_body("invalid_token",
                 "The pairing token is missing, wrong or revoked. Create a new one in Brannoway: Settings \xE2\x86\x92 "
                 "Security \xE2\x86\x92 Connected AI apps \xE2\x86\x92 Local connector."),
      "WWW-Authenticate: Bearer realm=\"Brannoway Private Vault\"\r\n");
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::string answer;
  };
  // Several cases pin the order of the checks by leaving the token out: a wrong host, origin,
  // method or version is reported before the missing token. Sizes are refused from their
  // announcement, without waiting for the data; the chunk size near 2^64 must not wrap round when
  // it is added to a position. The nested body is exactly 1,048,576 bytes, 524,288 brackets each
  // way, so it passes the size limit and is refused as JSON.
  std::vector<Case> cases = {
      {"foreign host", {"POST /mcp HTTP/1.1\r\nHost: example.com:" + std::to_string(port) + "\r\n" + auth + "\r\n"},
       expected_answer(403, "Forbidden", forbidden)},
      {"host on another port", {"POST /mcp HTTP/1.1\r\nHost: localhost:" + std::to_string(port + 1) + "\r\n\r\n"},
       expected_answer(403, "Forbidden", forbidden)},
      {"no host", {"POST /mcp HTTP/1.1\r\n" + auth + "\r\n"}, expected_answer(403, "Forbidden", forbidden)},
      {"null origin", {"POST /mcp HTTP/1.1\r\n" + host + "Origin: null\r\n" + auth + "\r\n"},
       expected_answer(403, "Forbidden", forbidden)},
      {"look-alike origin", {"POST /mcp HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1.evil.test\r\n\r\n"},
       expected_answer(403, "Forbidden", forbidden)},
      {"path", {"POST /mcp/ HTTP/1.1\r\n" + host + auth + "\r\n"},
       expected_answer(404, "Not Found", error_body("not_found", "Use the /mcp endpoint."))},
      {"method", {"GET /mcp HTTP/1.1\r\n" + host + auth + "\r\n"},
       expected_answer(405, "Method Not Allowed",
                       error_body("method_not_allowed", "This server answers POST requests only."), "Allow: POST\r\n")},
      {"lower-case method", {"post /mcp HTTP/1.1\r\n" + host + "\r\n"},
       expected_answer(405, "Method Not Allowed",
                       error_body("method_not_allowed", "This server answers POST requests only."), "Allow: POST\r\n")},
      {"duplicate authorization", {"POST /mcp HTTP/1.1\r\n" + host + auth + auth + "\r\n"},
       expected_answer(400, "Bad Request", malformed)},
      {"version", {"POST /mcp HTTP/2\r\n" + host + "\r\n"},
       expected_answer(505, "HTTP Version Not Supported", malformed)},
      {"body too large", {"POST /mcp HTTP/1.1\r\n" + host + auth + "Content-Length: 1048577\r\n\r\n"},
       expected_answer(413, "Payload Too Large", malformed)},
      {"chunk size near 2^64",
       {"POST /mcp HTTP/1.1\r\n" + host + auth + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFF0;x=y\r\nab"},
       expected_answer(413, "Payload Too Large", malformed)},
      {"negative chunk size", {"POST /mcp HTTP/1.1\r\n" + host + auth + "Transfer-Encoding: chunked\r\n\r\n-1\r\n"},
       expected_answer(400, "Bad Request", malformed)},
      {"no token, query in target", {"POST /mcp?x=1 HTTP/1.1\r\n" + host + "\r\n"}, unauthorized},
      {"bearer without token", {"POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer\r\n\r\n"}, unauthorized},
      {"unknown token", {"POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer bwy_unknown\r\n\r\n"}, unauthorized},
      {"content type", {"POST /mcp HTTP/1.1\r\n" + host + auth + "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}"},
       expected_answer(415, "Unsupported Media Type", error_body("unsupported_media_type", "Send application/json."))},
      {"empty body", {"POST /mcp HTTP/1.1\r\n" + host + auth + "Content-Length: 0\r\n\r\n"},
       expected_answer(400, "Bad Request", std::string(kParseErrorBody))},
      {"not json", {"POST /mcp HTTP/1.1\r\n" + host + auth + "Content-Length: 5\r\n\r\n{\"a\":"},
       expected_answer(400, "Bad Request", std::string(kParseErrorBody))},
      // Nesting that would exhaust the stack when the value is written again.
      {"deeply nested body",
       {"POST /mcp HTTP/1.1\r\n" + host + auth + "Content-Length: 1048576\r\n\r\n" + std::string(524'288, '[') +
        std::string(524'288, ']')},
       expected_answer(400, "Bad Request", std::string(kParseErrorBody))},
  };
  // A NUL byte does not end the body: what follows it makes the body no JSON,
  // in a plain and in a chunked body.
  const std::string with_nul = std::string(R"({"id":7,"method":"ping"})") + '\0' + "junk";
  cases.push_back({"NUL and junk after a message",
                   {"POST /mcp HTTP/1.1\r\n" + host + auth + "Content-Length: " + std::to_string(with_nul.size()) +
                    "\r\n\r\n" + with_nul},
                   expected_answer(400, "Bad Request", std::string(kParseErrorBody))});
  // The chunk size is written by hand: the message has 24 bytes, the NUL 1 and "junk" 4, together
  // 29 or hex 1d. Changing the text means changing this number.
  cases.push_back({"NUL in a chunked body",
                   {"POST /mcp HTTP/1.1\r\n" + host + auth + "Transfer-Encoding: chunked\r\n\r\n1d\r\n" + with_nul +
                    "\r\n0\r\n\r\n"},
                   expected_answer(400, "Bad Request", std::string(kParseErrorBody))});
  // The server closes the connection after its answer, so each case opens a new one.
  for (const auto& c : cases) EXPECT_EQ(http_exchange(port, c.pieces), c.answer) << c.name;

  // A head of 20,000 bytes sent slowly in small pieces: 431 once more than
  // 16,384 bytes are buffered without a blank line.
  std::vector<std::string> slow{"POST /mcp HTTP/1.1\r\n" + host};
  // Each line is 1,001 or 1,002 bytes, so the 17th passes 16,384. The server may answer and close
  // while later lines are still being sent, which send_all tolerates.
  for (int i = 0; i < 20; ++i) slow.push_back("X-Pad-" + std::to_string(i) + ": " + std::string(990, 'p') + "\r\n");
  EXPECT_EQ(http_exchange(port, slow, 5ms), expected_answer(431, "Request Header Fields Too Large", malformed));

  // The peer ends its side before the body is complete.
  int fd = testing::connect_to(port);
  // Three of the ten announced bytes are sent. Shutting down just the sending side shows the
  // server the end of input and leaves the socket open for its answer.
  testing::send_all(fd, "POST /mcp HTTP/1.1\r\n" + host + auth + "Content-Length: 10\r\n\r\nabc");
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(testing::read_all(fd), expected_answer(400, "Bad Request", malformed));
  ::close(fd);
}

// Uses the long wait, so that the page's answer does not race against a time-out of 400 ms.
TEST_F(McpServerLongWaitTest, RelaysToThePageAndWritesItsAnswer) {
  std::string token = enable_and_pair();
  // Chunked body with an extension and without the final empty line; an
  // Origin on another local port; Content-Type with a charset.
  std::string request = "POST /mcp HTTP/1.1\r\nHost: LOCALHOST:" + std::to_string(port) +
                        "\r\nOrigin: http://localhost:3000\r\nauthorization: bearer " + token +
                        "\r\nContent-Type: Application/JSON; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The leading space, the gaps and the member order are there to show below that the page does
  // not get these bytes as they are.
  const std::string json = R"( {"id":7, "b":1, "a":[1,2.5]})";
  char size_line[32];
  // Chunk sizes are hexadecimal, hence %zx.
  std::snprintf(size_line, sizeof size_line, "%zx;ext=1\r\n", json.size());
  request += size_line + json + "\r\n0\r\n";
  auto answer = std::async(std::launch::async, [&] { return http_exchange(port, request); });
  Json event = page.next_event();
  ASSERT_EQ(event["event"], "local-mcp-request");
  const Json& payload = event["payload"];
  std::string request_id = payload["requestId"];
  // The id is a running number, a dash and 16 more characters; the second request of this test
  // starts with "2-".
  EXPECT_TRUE(request_id.starts_with("1-")) << request_id;
  EXPECT_EQ(request_id.size(), 18u);
  EXPECT_EQ(payload["clientId"], client_id);
  EXPECT_EQ(payload["clientName"], "Desk AI");
  EXPECT_EQ(payload["userId"], "u");
  EXPECT_EQ(payload["workspaceId"], "w");
  EXPECT_EQ(payload["unlocked"], false);
  EXPECT_EQ(payload["allowScenarioWrite"], false);
  // The page receives the parsed value written out again: no spaces, and members sorted by name.
  EXPECT_EQ(payload["body"], R"({"a":[1,2.5],"b":1,"id":7})");

  // The answer is delivered whatever `clientId` names (here no client row, so
  // its events are not logged); a second answer to the same request finds no
  // slot and only logs its events.
  std::string reply = R"({"id":7,"jsonrpc":"2.0","result":{}})";
  EXPECT_EQ(call("local_mcp_respond", {{"requestId", request_id}, {"clientId", "other"}, {"response", reply},
                                       {"toolEvents", Json::array({Json{{"tool", "unlogged"}, {"ok", true}}})}}),
            Json());
  // The reply reaches the client as the page wrote it, without being parsed and rewritten.
  EXPECT_EQ(answer.get(), expected_answer(200, "OK", reply));
  Json events = Json::array();
  for (int i = 0; i < 25; ++i) events.push_back({{"tool", "t" + std::to_string(i)}, {"ok", true}});
  // A call that failed with the code VAULT_LOCKED is logged as BLOCKED.
  events[0] = {{"tool", "list_accounts"}, {"ok", false}, {"code", "VAULT_LOCKED"}};
  // An event may also be an array of tool, success and code. The code is compared with case, so
  // the lower-case one is logged as an ordinary TOOL_CALL.
  events[1] = Json::array({"get_fire_plan", false, "vault_locked"});
  EXPECT_EQ(call("local_mcp_respond", {{"requestId", request_id}, {"clientId", client_id}, {"response", "{}"},
                                       {"toolEvents", events}}),
            Json());

  Json status = call("local_mcp_status", {{"userId", "u"}});
  ASSERT_EQ(status["clients"].size(), 1u);
  EXPECT_TRUE(status["clients"][0]["lastUsedAt"].is_string()) << status;
  // The log also holds rows for consent and pairing, so just the two kinds that tool events
  // produce are counted. The two named events and t2 to t19 make 20.
  int tool_rows = 0;
  for (const auto& row : status["log"]) {
    if (row["event"] == "TOOL_CALL" || row["event"] == "BLOCKED") ++tool_rows;
    if (row["tool"] == "list_accounts") {
      EXPECT_EQ(row["event"], "BLOCKED");
      EXPECT_EQ(row["success"], false);
    }
    if (row["tool"] == "get_fire_plan") {
      EXPECT_EQ(row["event"], "TOOL_CALL");
    }
    EXPECT_NE(row["tool"], "t20") << "events beyond the 20th are dropped";
    EXPECT_NE(row["tool"], "unlogged");
  }
  EXPECT_EQ(tool_rows, 20);

  // A null answer: 202 without a body or Content-Type.
  auto notification = std::async(std::launch::async, [&] {
    // A message without an id expects no reply, but it is relayed like the others and its
    // connection waits for the page.
    return http_exchange(port, post(token, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  });
  event = page.next_event();
  EXPECT_TRUE(event["payload"]["requestId"].get<std::string>().starts_with("2-"));
  call("local_mcp_respond", {{"requestId", event["payload"]["requestId"]}, {"clientId", client_id},
                             {"response", nullptr}, {"toolEvents", Json::array()}});
  EXPECT_EQ(notification.get(), expected_answer(202, "Accepted", ""));
}

// The answer keeps the shape of the request. In a batch the entry without an id gets nothing, so a
// batch of such entries ends as an empty array, while a single message gets an object with a null
// id.
TEST_F(McpServerTest, UnansweredRequestsGetTimeoutObjectsWithTheirIds) {
  std::string token = enable_and_pair();
  EXPECT_EQ(http_exchange(port, post(token, R"([{"id":1,"method":"a"},{"id":"a","method":"b"},{"method":"n"}])")),
            expected_answer(200, "OK", "[" + rpc_timeout("1") + "," + rpc_timeout("\"a\"") + "]"));
  EXPECT_EQ(http_exchange(port, post(token, R"([{"method":"n"}])")), expected_answer(200, "OK", "[]"));
  EXPECT_EQ(http_exchange(port, post(token, R"({"method":"n"})")), expected_answer(200, "OK", rpc_timeout("null")));
  // An answer arriving after the time-out finds no slot; its events are still logged.
  Json event = page.next_event();
  call("local_mcp_respond", {{"requestId", event["payload"]["requestId"]}, {"clientId", client_id},
                             {"response", "{}"}, {"toolEvents", Json::array({{{"tool", "late"}, {"ok", true}}})}});
  Json status = call("local_mcp_status", {{"userId", "u"}});
  // The log lists the newest row first, so the late call stands at its head.
  EXPECT_EQ(status["log"][0]["tool"], "late");
}

TEST_F(McpServerTest, RevokedTokensAndWithdrawnConsentsAreRefused) {
  std::string token = enable_and_pair();
  // Opens its own connection for each lookup, so it sees what the commands have stored and not
  // something held by the server's state.
  auto lookup = [&](const std::string& t) {
    auto db = open_connection(path);
    return client_for_token(*db, t).value();
  };
  ASSERT_TRUE(lookup(token));
  EXPECT_EQ(lookup(token)->id, client_id);
  // The first four characters belong to the token; without them it finds no client.
  EXPECT_FALSE(lookup(token.substr(4)));
  call("local_mcp_revoke", {{"userId", "u"}, {"clientId", client_id}});
  EXPECT_FALSE(lookup(token));
  EXPECT_TRUE(http_exchange(port, post(token, "{}")).starts_with("HTTP/1.1 401 Unauthorized\r\n"));

  // Pairing works again at once, because revoking a client leaves the workspace's consent in
  // place.
  Json paired = call("local_mcp_pair", {{"userId", "u"}, {"workspaceId", "w"}, {"name", "Second"}});
  std::string second = paired["token"];
  // A second user's consent is needed to tell the two withdrawals apart: the first leaves one
  // consent, the next leaves none.
  call("local_mcp_enable", {{"userId", "v"}, {"workspaceId", "w2"}, {"workspaceName", "V"}, {"consentVersion", "1"}});
  Json status = call("local_mcp_withdraw_consent", {{"userId", "u"}, {"workspaceId", "w"}});
  EXPECT_EQ(status["running"], true) << "another user's consent keeps the connector on";
  // Withdrawing consent also removes the workspace's clients, so their tokens stop working without
  // being revoked one by one.
  EXPECT_EQ(status["clients"].size(), 0u);
  EXPECT_FALSE(lookup(second));
  EXPECT_TRUE(http_exchange(port, post(second, "{}")).starts_with("HTTP/1.1 401 Unauthorized\r\n"));
  // With the last consent gone the connector stops and its stored switch goes off as well.
  status = call("local_mcp_withdraw_consent", {{"userId", "v"}, {"workspaceId", "w2"}});
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["enabled"], false);
  EXPECT_EQ(status["log"][0]["event"], "CONSENT_WITHDRAWN");
  EXPECT_EQ(status["log"][0]["workspaceName"], "V");
}

TEST_F(McpServerTest, PortSelection) {
  {
    auto db = open_connection(path);
    // Text that is no number, or lies outside 1024 to 65535, falls back to the default port; 1023
    // and 65536 are the values just outside.
    for (const char* text : {"80", "abc", "-5", "", "65536", "1023"}) {
      ASSERT_TRUE(set_setting(*db, "port", text));
      EXPECT_EQ(preferred_port(*db), 47815) << text;
    }
    // The stored text is read as a number, so a plus sign and a leading zero do no harm.
    ASSERT_TRUE(set_setting(*db, "port", "+01024"));
    EXPECT_EQ(preferred_port(*db), 1024);
  }
  call("local_mcp_set_port", {{"userId", "u"}, {"port", base}});
  {
    // A listening socket on the preferred port makes start() move on to the next one. It is
    // released at the end of this block.
    testing::Occupied taken(base);
    ASSERT_TRUE(taken.ok());
    auto first = start(page, states);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, base + 1);
    EXPECT_EQ(start(page, states).value(), base + 1) << "a second start opens nothing";
  }
  stop(*state);
  EXPECT_EQ(state->running_port(), std::nullopt);
  // The listener closes shortly after stop() returns, so the port is polled.
  EXPECT_TRUE(eventually_free(base + 1)) << "stop closes the listener";

  // Takes all ten ports that start() tries, from `base` to `base + 9`. The pointers are needed
  // because Occupied can be neither copied nor moved.
  std::vector<std::unique_ptr<testing::Occupied>> all;
  for (int i = 0; i < 10; ++i) {
    all.push_back(std::make_unique<testing::Occupied>(base + i));
    // Another process may have taken a port since the range was chosen; the test would then prove
    // nothing.
    if (!all.back()->ok()) GTEST_SKIP() << "port " << base + i << " was taken meanwhile";
  }
  auto busy = start(page, states);
  ASSERT_FALSE(busy);
  // The part before the colon is a fixed code, the rest is the system's own error text.
  EXPECT_EQ(busy.error(), "PORT_BUSY:Address already in use");
  // The command does not fail when no port is free. It returns a status in which the switch is on,
  // the server is not running and the error is given.
  Json status = call("local_mcp_start", {{"userId", "u"}});
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["port"], nullptr);
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["error"], "PORT_BUSY:Address already in use");
  all.pop_back();  // the last of the ten is free again
  status = call("local_mcp_start", {{"userId", "u"}});
  // The search covers the last of the ten ports too: with nine taken it ends at `base + 9`.
  EXPECT_EQ(status["port"], base + 9);
  EXPECT_EQ(status["error"], nullptr) << "a successful start clears the error";
}

TEST_F(McpServerLongWaitTest, DisablingAnswersEveryWaitingRequestAtOnce) {
  std::string token = enable_and_pair();
  // One request is a single message and the other a batch, so both shapes of the time-out answer
  // are covered.
  auto first = std::async(std::launch::async, [&] { return http_exchange(port, post(token, R"({"id":1})")); });
  auto second = std::async(std::launch::async, [&] { return http_exchange(port, post(token, R"([{"id":2}])")); });
  // Both events must be seen before disabling; otherwise a request might still be on its way and
  // find the listener closed. Their order is left open.
  ASSERT_FALSE(page.next_event().is_null());
  ASSERT_FALSE(page.next_event().is_null());
  Json status = call("local_mcp_disable", {{"userId", "u"}});
  EXPECT_EQ(status["running"], false);
  // The sockets give up after 30 s; the wait for the page would be 60 s.
  EXPECT_EQ(first.get(), expected_answer(200, "OK", rpc_timeout("1")));
  EXPECT_EQ(second.get(), expected_answer(200, "OK", "[" + rpc_timeout("2") + "]"));
  EXPECT_TRUE(eventually_free(port)) << "the listener is closed";
}

TEST_F(McpServerTest, CommandsAndStatusView) {
  Json status = call("local_mcp_status", {{"userId", "u"}});
  // Runs the row directly because the exact text matters here, including the order of the members.
  // call() would parse it and lose that order.
  bridge::Request request{"local_mcp_status", R"({"userId":"u"})", false, {}, "main"};
  bridge::Context ctx{request, page, states, *runtime};
  EXPECT_EQ(table.find("local_mcp_status")->run(ctx).body,
            R"({"supported":true,"enabled":false,"running":false,"port":null,"preferredPort":47815,)"
            R"("error":null,"clients":[],"consents":[],"log":[]})");

  // A consent version of nothing but white space counts as missing.
  EXPECT_EQ(call("local_mcp_enable", {{"userId", "u"}, {"workspaceId", "w"}, {"workspaceName", "x"},
                                      {"consentVersion", " \t"}}),
            Json({{"error", "LOCAL_MCP_INVALID"}}));
  // There is no consent yet either, so this also shows that the name is checked before the
  // consent.
  EXPECT_EQ(call("local_mcp_pair", {{"userId", "u"}, {"workspaceId", "w"}, {"name", "   "}}),
            Json({{"error", "LOCAL_MCP_NAME_REQUIRED"}}));
  EXPECT_EQ(call("local_mcp_pair", {{"userId", "u"}, {"workspaceId", "w"}, {"name", "n"}}),
            Json({{"error", "LOCAL_MCP_CONSENT_REQUIRED"}}));
  EXPECT_EQ(call("local_mcp_set_scenario_write", {{"userId", "u"}, {"workspaceId", "w"}, {"allow", true}}),
            Json({{"error", "LOCAL_MCP_CONSENT_REQUIRED"}}));
  // 1023 is just below the accepted range and 1024 is its lowest port.
  EXPECT_EQ(call("local_mcp_set_port", {{"userId", "u"}, {"port", 1023}}), Json({{"error", "LOCAL_MCP_INVALID_PORT"}}));
  EXPECT_EQ(call("local_mcp_set_port", {{"userId", "u"}, {"port", 1024}})["preferredPort"], 1024);
  // Back to the free range, since enabling below opens the listener from the preferred port
  // upwards.
  call("local_mcp_set_port", {{"userId", "u"}, {"port", base}});

  // Unlike the version, the workspace name may be blank; it is trimmed and stored empty.
  status = call("local_mcp_enable",
                {{"userId", "u"}, {"workspaceId", "w"}, {"workspaceName", "   "}, {"consentVersion", "v1"}});
  ASSERT_EQ(status["consents"].size(), 1u);
  EXPECT_EQ(status["consents"][0]["workspaceName"], "");
  EXPECT_EQ(status["log"][0]["event"], "CONSENT_GIVEN");
  // No client takes part in giving consent, so the row carries the application's name instead.
  EXPECT_EQ(status["log"][0]["clientName"], "Brannoway");
  call("local_mcp_set_scenario_write", {{"userId", "u"}, {"workspaceId", "w"}, {"allow", true}});
  // Enabling again replaces the consent's name and version but not the write flag set in between.
  status = call("local_mcp_enable",
                {{"userId", "u"}, {"workspaceId", "w"}, {"workspaceName", "Home"}, {"consentVersion", "v2"}});
  EXPECT_EQ(status["consents"][0]["allowScenarioWrite"], true) << "enabling again keeps the flag";
  EXPECT_EQ(status["consents"][0]["version"], "v2");
  // Second place, because enabling again has put a newer row above it.
  EXPECT_EQ(status["log"][1]["event"], "SCENARIO_WRITE_ALLOWED");

  std::string long_name;
  for (int i = 0; i < 80; ++i) long_name += "\xC3\xA9";  // 80 characters, 160 bytes
  Json paired = call("local_mcp_pair", {{"userId", "u"}, {"workspaceId", "w"}, {"name", " " + long_name}});
  // The name is cut to 120 bytes, here 60 characters of two bytes. The leading space goes first;
  // had it counted, one character fewer would fit.
  EXPECT_EQ(paired["client"]["name"], long_name.substr(0, 120));
  EXPECT_EQ(paired["client"]["workspaceName"], "Home");
  EXPECT_TRUE(paired["client"]["lastUsedAt"].is_null());
  // Pairing returns the new status along with the client and token, so the page needs no second
  // command.
  EXPECT_EQ(paired["status"]["clients"][0]["id"], paired["client"]["id"]);
  std::string token = paired["token"];
  EXPECT_TRUE(token.starts_with(kTokenPrefix));
  EXPECT_EQ(token.size(), 47u);
  {
    auto db = open_connection(path);
    // Reads the table itself, since the status view cannot show what is stored for a token.
    auto stmt = db->prepare("SELECT token_hash FROM local_mcp_clients");
    ASSERT_TRUE(stmt->step().value());
    EXPECT_EQ(stmt->column_text(0), hash_token(token)) << "only the hash is stored";
  }

  // The status shows at most 50 log rows, newest first.
  for (int i = 0; i < 60; ++i) call("local_mcp_set_scenario_write", {{"userId", "u"}, {"workspaceId", "w"}, {"allow", i % 2 == 0}});
  // A null client id revokes all of the user's clients in one call.
  status = call("local_mcp_revoke", {{"userId", "u"}, {"clientId", nullptr}});
  EXPECT_EQ(status["log"].size(), 50u);
  EXPECT_EQ(status["log"][0]["event"], "REVOKED");
  // Ids grow with each row, so a falling id confirms the order even for rows written within the
  // same moment.
  EXPECT_GT(status["log"][0]["id"].get<int>(), status["log"][1]["id"].get<int>());
  EXPECT_EQ(status["clients"].size(), 0u);
  // The log is kept per user; a user without any activity sees none of the rows written above.
  EXPECT_EQ(call("local_mcp_status", {{"userId", "someone else"}})["log"].size(), 0u);
}

}  // namespace
}  // namespace tallowmere::local_mcp
