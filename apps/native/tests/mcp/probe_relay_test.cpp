/*
 * Drives the program through its command interface while real HTTP requests go to the port it
 * opens. enable_and_pair leaves the port, token and client id in the fixture, and post() builds
 * requests from them. An HTTP exchange blocks until the server closes the connection, so where the
 * test has to act meanwhile the exchange runs on another thread. The test then plays the page: it
 * waits for the event and answers with local_mcp_respond, disables the connector, or lets the
 * time-out pass.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "mcp/server.hpp"
#include "probe_client.hpp"
#include "raw_http.hpp"

namespace tallowmere::local_mcp {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Probe = ::tallowmere::testing::Probe;
using testing::http_exchange;
using testing::expected_answer;

class McpProbeTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from here, but TearDown still runs, with `root` left empty.
  void SetUp() override {
#if !TALLOWMERE_TEST_BUILD
    GTEST_SKIP() << "needs the test build's commands";
#endif
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/tallowmere-mcp-probe-XXXXXX";
    root = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root); }

  // The variable is set in this process before the probe starts, so that the program inherits it.
  // Without a value it must be removed, since an earlier launch may have left one. Launches within
  // a test share a data directory, which is how settings outlive a run.
  std::unique_ptr<Probe> launch(const char* answer_timeout_ms) {
    if (answer_timeout_ms)
      ::setenv("TALLOWMERE_TEST_MCP_ANSWER_TIMEOUT_MS", answer_timeout_ms, 1);
    else
      ::unsetenv("TALLOWMERE_TEST_MCP_ANSWER_TIMEOUT_MS");
    return std::make_unique<Probe>(std::vector<std::string>{"--data-dir", (root / "data").string()});
  }

  Json value(Probe& probe, const std::string& cmd, const Json& args) {
    Json answer = probe.call({{"cmd", cmd}, {"args", args}});
    EXPECT_EQ(answer["ok"], true) << cmd << ": " << answer;
    return answer["value"];
  }

  // Sets the port range, enables the connector and pairs one client.
  void enable_and_pair(Probe& probe) {
    // The port range is set before enabling, because enabling already opens the listener. Pairing
    // comes last, as it needs the consent that enabling records. The port is then read from the
    // status, since the one opened may lie above the preferred one.
    value(probe, "local_mcp_set_port", {{"userId", "u"}, {"port", testing::free_port_range()}});
    Json status = value(probe, "local_mcp_enable", {{"userId", "u"}, {"workspaceId", "w"}, {"workspaceName", "Home"},
                                                    {"consentVersion", "2026-12-07.v1"}});
    ASSERT_EQ(status["running"], true) << status;
    port = status["port"].get<std::uint16_t>();
    Json paired = value(probe, "local_mcp_pair", {{"userId", "u"}, {"workspaceId", "w"}, {"name", "Desk AI"}});
    token = paired["token"].get<std::string>();
    client_id = paired["client"]["id"].get<std::string>();
  }

  // The probe prints events as they happen; a cheap command collects them.
  Json wait_for_event(Probe& probe, std::size_t index) {
    // At most 400 rounds with pauses of 25 ms, about 10 s plus the calls; then a null value tells
    // the caller that nothing came. Events are not removed, so `index` counts from the program's
    // start.
    for (int i = 0; i < 400 && probe.events().size() <= index; ++i) {
      probe.call({{"cmd", "test_echo"}, {"args", {{"value", 0}}}});
      if (probe.events().size() <= index) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (probe.events().size() <= index) return Json();
    return probe.events()[index];
  }

  std::string post(const std::string& body) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // The id is inserted as JSON text, so a string id must bring its own quotes.
  static std::string timeout_object(const std::string& id) {
    return R"({"error":{"code":-32000,"message":")" + std::string(kTimeoutMessage) + R"("},"id":)" + id +
           R"(,"jsonrpc":"2.0"})";
  }

  fs::path root;
  std::uint16_t port = 0;
  std::string token;
  std::string client_id;
};

TEST_F(McpProbeTest, PageAnswersThroughRespondAndSilenceTimesOut) {
  // The first request has to be answered within these 500 ms, and the unanswered batch ends after
  // them.
  auto probe = launch("500");
  enable_and_pair(*probe);

  auto answer = std::async(std::launch::async, [&] { return http_exchange(port, post(R"({"id":1,"method":"tools/list"})")); });
  Json event = wait_for_event(*probe, 0);
  ASSERT_EQ(event["event"], "local-mcp-request") << event;
  EXPECT_EQ(event["payload"]["body"], R"({"id":1,"method":"tools/list"})");
  std::string reply = R"({"id":1,"jsonrpc":"2.0","result":{"tools":[]}})";
  EXPECT_EQ(probe->call({{"cmd", "local_mcp_respond"},
                         {"args", {{"requestId", event["payload"]["requestId"]}, {"clientId", client_id},
                                   {"response", reply}, {"toolEvents", {{{"tool", "list"}, {"ok", true}}}}}}}),
            Json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(answer.get(), expected_answer(200, "OK", reply));

  // Nobody answers this batch: the time-out objects carry its ids.
  EXPECT_EQ(http_exchange(port, post(R"([{"id":1,"method":"a"},{"id":"a","method":"b"}])")),
            expected_answer(200, "OK", "[" + timeout_object("1") + "," + timeout_object("\"a\"") + "]"));
  // A batch is relayed as one event, so the second event belongs to both calls in it.
  EXPECT_FALSE(wait_for_event(*probe, 1).is_null());

  // A malformed tool event refuses the whole call.
  Json refused = probe->call({{"cmd", "local_mcp_respond"},
                              {"args", {{"requestId", "x"}, {"clientId", client_id}, {"response", nullptr},
                                        {"toolEvents", {{{"ok", true}}}}}}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(probe->finish(), 0);
}

TEST_F(McpProbeTest, DisablingAnswersWaitingRequestsAndEnabledServerStartsWithTheProgram) {
  auto probe = launch(nullptr);  // the real 60 s wait
  enable_and_pair(*probe);
  auto waiting = std::async(std::launch::async, [&] { return http_exchange(port, post(R"({"id":"w"})")); });
  // Disabling before the event is seen could close the listener before the request is waiting.
  ASSERT_FALSE(wait_for_event(*probe, 0).is_null());
  Json status = value(*probe, "local_mcp_disable", {{"userId", "u"}});
  EXPECT_EQ(status["running"], false);
  // read_all gives up after 30 s, so this answer must come from disabling and not from the 60 s
  // wait.
  EXPECT_EQ(waiting.get(), expected_answer(200, "OK", timeout_object("\"w\"")));
  // Starting turns the stored switch on again after the disable above; the next launch depends on
  // it.
  value(*probe, "local_mcp_start", {{"userId", "u"}});
  EXPECT_EQ(probe->finish(), 0);

  // The stored switch is on: the next run listens without any command.
  auto next = launch(nullptr);
  bool running = false;
  // The listener comes up some time after the launch, so the status is polled for up to 5 s of
  // pauses.
  for (int i = 0; i < 200 && !running; ++i) {
    running = value(*next, "local_mcp_status", {{"userId", "u"}})["running"] == true;
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(running);
  value(*next, "local_mcp_disable", {{"userId", "u"}});
  EXPECT_EQ(next->finish(), 0);

  auto off = launch(nullptr);
  // Nothing signals that a server did not start, so the run is given 200 ms in which a wrong start
  // would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(value(*off, "local_mcp_status", {{"userId", "u"}})["running"], false);
  EXPECT_EQ(off->finish(), 0);
}

}  // namespace
}  // namespace tallowmere::local_mcp
