// The HTTP-request plugin: the allow-list, redirects checked hop by hop,
// cookies kept between requests, cancellation and the body commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "host_plugins/http.hpp"
#include "host_plugins/url_scope.hpp"
#include "plugin_fixture.hpp"

namespace tallowmere::plugins {
namespace {

using bridge::Json;
using testing::TestServer;

TEST(HttpScope, TheEightPatternsAdmitOnlyTheirUrls) {
  UrlScope scope = http_scope("api.example.test", "example.test", "api.old.test", "old.test");
  EXPECT_EQ(scope.patterns().size(), 8u);
  // Matching works on the parsed URL, not its text. Host case, an explicit :443, the query and the
  // fragment make no difference, while a user name is refused. A host that merely starts with a
  // listed name is another host, and %2e%2e counts as "..", which would climb out of /downloads/.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.example.test/api/v1/auth/login", true},
      {"https://API.Example.Test:443/anything?x=1#f", true},
      {"http://api.example.test/api/v1/auth/login", false},  // http to the API host
      {"https://api.example.test:8443/api/v1", false},
      {"https://evil.test/api/v1", false},  // unlisted host
      {"https://api.example.test.evil.test/", false},
      {"https://user@api.example.test/", false},
      {"https://example.test/downloads/macos/latest.json", true},
      {"https://example.test/help/changelog.json", true},
      {"https://example.test/help/other.json", false},
      {"https://example.test/api/v1", false},
      {"https://example.test/downloads/%2e%2e/api/v1", false},
      {"https://example.test/downloads/%2E%2e/secret", false},
      {"https://api.old.test/api/v1/x", true},
      {"https://old.test/downloads/x", true},
      {"https://old.test/help/changelog.json", true},
      {"http://127.0.0.1:3000/api/v1/auth/login", true},
      {"http://localhost:3000/", true},
      {"http://127.0.0.1:3001/api/v1", false},  // another port
      {"https://127.0.0.1:3000/api/v1", false},
      {"http://127.0.0.1/api/v1", false},
      {"file:///etc/passwd", false},
      {"ftp://api.example.test/", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;
}

// In a test build default_http_scope also reads the test server variable, so port 3000 is right
// here only while that variable is unset.
TEST(HttpScope, TheBuildScopeAllowsTheLocalServer) {
  UrlScope scope = default_http_scope();
  EXPECT_TRUE(scope.allows("http://127.0.0.1:3000/api/v1/health"));
  EXPECT_FALSE(scope.allows("http://127.0.0.1:3001/api/v1/health"));
}

// An accepted value comes back normalised: scheme and host in lower case, no trailing slash, and
// no port when it is 80, the http default. Anything beyond scheme, host and port, such as a path,
// query, fragment or user name, refuses the whole value instead of being trimmed off.
TEST(HttpScope, OnlyAnHttpOriginOfThisMachineNamesATestServer) {
  struct Case {
    const char* value;
    const char* origin;  // nullptr: refused
  } cases[] = {
      {"http://127.0.0.1:41234", "http://127.0.0.1:41234"},
      {"http://127.0.0.1:41234/", "http://127.0.0.1:41234"},
      {"HTTP://LOCALHOST:3001", "http://localhost:3001"},
      {"http://127.0.0.1:80", "http://127.0.0.1"},
      {"https://127.0.0.1:41234", nullptr},
      {"http://192.168.1.5:41234", nullptr},
      {"http://127.0.0.1.evil.test:41234", nullptr},
      {"http://user@127.0.0.1:41234", nullptr},
      {"http://127.0.0.1:41234/api", nullptr},
      {"http://127.0.0.1:41234/?x=1", nullptr},
      {"http://127.0.0.1:41234#x", nullptr},
      {"127.0.0.1:41234", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto origin = loopback_origin(c.value);
    if (c.origin == nullptr) {
      EXPECT_FALSE(origin.has_value()) << c.value;
    } else {
      // The fallback text lets a wrongly refused value show up as an ordinary mismatch.
      EXPECT_EQ(origin.value_or("(none)"), c.origin) << c.value;
    }
  }
}

// Sets the test server variable for one test and restores the environment after it.
class TestServerOrigin : public ::testing::Test {
 protected:
  // GoogleTest runs this even when a test body stops at a failed assertion, so the value does not
  // leak into later tests of the same process.
  void TearDown() override { unsetenv(kTestServerOriginVariable); }
  // The last argument makes setenv overwrite, so a loop can set one value after another.
  void set(const char* value) { setenv(kTestServerOriginVariable, value, 1); }
};

#if TALLOWMERE_TEST_BUILD
// The variable is read at each call, so it has to be set before the scope is built. The count
// stays at 8 because the local patterns move to port 41234 rather than being added, which is why
// port 3000 is refused afterwards. Both local host names move, though the origin names only
// 127.0.0.1.
TEST_F(TestServerOrigin, MovesTheLocalServerOfTheScopeToItsPort) {
  EXPECT_EQ(test_server_origin(), std::nullopt);
  set("http://127.0.0.1:41234");
  EXPECT_EQ(test_server_origin(), "http://127.0.0.1:41234");
  UrlScope scope = default_http_scope();
  EXPECT_EQ(scope.patterns().size(), 8u);
  EXPECT_TRUE(scope.allows("http://127.0.0.1:41234/api/v1/health"));
  EXPECT_TRUE(scope.allows("http://localhost:41234/downloads/macos/release.json"));
  EXPECT_FALSE(scope.allows("http://127.0.0.1:3000/api/v1/health"));
  EXPECT_FALSE(scope.allows("http://localhost:3000/"));
  EXPECT_FALSE(scope.allows("https://127.0.0.1:41234/api/v1/health"));
}

// A bad value throws instead of falling back to port 3000, so a mistyped origin cannot go
// unnoticed. The three values fail for a remote host, a path, and a missing scheme and host.
TEST_F(TestServerOrigin, AnythingButALoopbackOriginStopsTheBuildOfThePlugins) {
  for (const char* value : {"https://api.example.test", "http://127.0.0.1:41234/api", "3000"}) {
    set(value);
    EXPECT_THROW(test_server_origin(), std::runtime_error) << value;
    EXPECT_THROW(default_http_scope(), std::runtime_error) << value;
  }
  set("");
  EXPECT_EQ(test_server_origin(), std::nullopt);
}
#else
// Even a malformed value, which throws in a test build, has no effect here, and the local server
// stays on port 3000.
TEST_F(TestServerOrigin, IsNeverReadOutsideTestBuilds) {
  for (const char* value : {"http://127.0.0.1:41234", "not an origin"}) {
    set(value);
    EXPECT_EQ(test_server_origin(), std::nullopt) << value;
    UrlScope scope = default_http_scope();
    EXPECT_TRUE(scope.allows("http://127.0.0.1:3000/api/v1/health")) << value;
    EXPECT_FALSE(scope.allows("http://127.0.0.1:41234/api/v1/health")) << value;
  }
}
#endif

class HttpPlugin : public ::testing::Test {
 protected:
  HttpPlugin()
      : runner(make_http_plugin(UrlScope({{"http", "127.0.0.1", server.port(), "/allowed/**"},
                                          {"http", "localhost", server.port(), "/allowed/**"}}))) {}

  // Keys in extra replace the defaults, so {"method", "POST"} overrides GET while the other fields
  // stay.
  Json config(const std::string& url, Json extra = Json::object()) {
    Json c{{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"data", nullptr}};
    c.update(extra);
    return Json{{"clientConfig", c}};
  }
  // fetch + fetch_send; the send answer, or the error text of either.
  std::pair<bool, Json> request(const std::string& url, Json extra = Json::object()) {
    // A request takes two calls: fetch answers with an id, and fetch_send takes that id and yields
    // the status, headers and final URL.
    auto fetched = runner.call("fetch", config(url, std::move(extra)));
    // An error body is plain text, so it is wrapped as a JSON string and not parsed.
    if (!fetched.ok()) return {false, fetched.body};
    auto sent = runner.call("fetch_send", Json{{"rid", Json::parse(fetched.body)}});
    if (!sent.ok()) return {false, sent.body};
    return {true, Json::parse(sent.body)};
  }
  // Takes the rid from the fetch_send answer, not the one fetch returned. Reading uses the body
  // up, so call it once per answer.
  std::string body(const Json& answer) {
    auto r = runner.call("fetch_read_body", Json{{"rid", answer["rid"]}});
    EXPECT_EQ(r.kind, bridge::Response::Kind::Bytes);
    return r.body;
  }

  // Must stay declared before runner: members are initialised in declaration order, and the
  // constructor builds runner's scope from server.port().
  TestServer server;
  testing::PluginRunner runner;
};

TEST_F(HttpPlugin, AnswersStatusHeadersAndBodyAndSendsTheRequestAsGiven) {
  // The handler echoes method and body, so the answer itself shows what reached the server,
  // including "post" sent as POST.
  server.route("/allowed/echo", [](const testing::SeenRequest& r) {
    return TestServer::answer(201, r.method + " " + r.body, "X-Reply: yes\r\n");
  });
  std::string payload = "{\"a\":1}";
  Json bytes = Json::array();
  // The body is passed as an array of byte values. Going through unsigned char keeps bytes above
  // 127 from turning negative.
  for (unsigned char c : payload) bytes.push_back(c);
  auto [ok, answer] = request(server.url("/allowed/echo?q=1"),
                              Json{{"method", "post"},
                                   {"headers", Json::array({Json::array({"Content-Type", "application/json"}),
                                                            Json::array({"Authorization", "Bearer t"})})},
                                   {"data", bytes}});
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer["status"], 201);
  EXPECT_EQ(answer["url"], server.url("/allowed/echo?q=1"));
  bool found = false;
  // Collects over all headers, since the answer may carry others and their order does not matter.
  for (const auto& h : answer["headers"]) found |= h[0] == "X-Reply" && h[1] == "yes";
  EXPECT_TRUE(found) << answer["headers"];
  EXPECT_EQ(body(answer), "POST {\"a\":1}");
  // A body is read once.
  EXPECT_FALSE(runner.call("fetch_read_body", Json{{"rid", answer["rid"]}}).ok());
  auto seen = server.seen().back();
  EXPECT_NE(seen.head.find("Authorization: Bearer t"), std::string::npos);
  EXPECT_NE(seen.head.find("Content-Type: application/json"), std::string::npos);
}

TEST_F(HttpPlugin, RefusesAnUnlistedUrlBeforeSendingAnything) {
  auto [ok, error] = request(server.url("/elsewhere"));
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "URL not allowed on the configured scope: " + server.url("/elsewhere"));
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(HttpPlugin, ARedirectToAnUnlistedUrlIsRefusedAndNotFollowed) {
  server.route("/allowed/away", [&](const testing::SeenRequest&) {
    return TestServer::answer(302, "", "Location: /elsewhere/secret\r\n");
  });
  // This route exists so that a wrongly followed redirect would succeed and be noticed. The error
  // names the absolute URL, so the relative Location is resolved before it is checked.
  server.route("/elsewhere/secret", [](const testing::SeenRequest&) { return TestServer::answer(200, "secret"); });
  auto [ok, error] = request(server.url("/allowed/away"));
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "URL not allowed on the configured scope: " + server.url("/elsewhere/secret"));
  ASSERT_EQ(server.seen().size(), 1u);
}

TEST_F(HttpPlugin, AllowedRedirectsAreFollowedWithTheRightMethodAndCookiesAreKept) {
  // The cookie arrives on the redirect answer itself, so it has to be stored before the next hop
  // goes out.
  server.route("/allowed/login", [](const testing::SeenRequest&) {
    return TestServer::answer(303, "", "Set-Cookie: session=abc; Path=/; HttpOnly\r\nLocation: /allowed/home\r\n");
  });
  server.route("/allowed/home", [](const testing::SeenRequest& r) { return TestServer::answer(200, r.method); });
  auto [ok, answer] = request(server.url("/allowed/login"), Json{{"method", "POST"}, {"data", Json::array({1, 2})}});
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer["url"], server.url("/allowed/home"));
  EXPECT_EQ(body(answer), "GET");  // 303 turns the POST into a GET
  auto second = request(server.url("/allowed/home"));
  ASSERT_TRUE(second.first);
  // In order: the POST to login, the redirected GET to home, and the separate second request. The
  // last shows that cookies outlive the request that set them.
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[1].head.find("Cookie: session=abc"), std::string::npos) << seen[1].head;
  EXPECT_NE(seen[2].head.find("Cookie: session=abc"), std::string::npos) << seen[2].head;

  // Without redirections the 3xx answer itself comes back.
  auto manual = request(server.url("/allowed/login"), Json{{"maxRedirections", 0}});
  ASSERT_TRUE(manual.first);
  EXPECT_EQ(manual.second["status"], 303);
}

TEST_F(HttpPlugin, CredentialsDoNotFollowARedirectToAnotherOrigin) {
  server.route("/allowed/hop", [&](const testing::SeenRequest&) {
    return TestServer::answer(307, "", "Location: http://localhost:" + std::to_string(server.port()) + "/allowed/end\r\n");
  });
  server.route("/allowed/end", [](const testing::SeenRequest&) { return TestServer::answer(200, "end"); });
  auto [ok, answer] = request(server.url("/allowed/hop"),
                              Json{{"headers", Json::array({Json::array({"Authorization", "Bearer t"})})}});
  ASSERT_TRUE(ok) << answer;
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].head.find("Authorization"), std::string::npos);
  EXPECT_EQ(seen[1].head.find("Authorization"), std::string::npos);
}

TEST_F(HttpPlugin, ACancelledRequestFailsWithoutAnAnswer) {
  auto fetched = runner.call("fetch", config(server.url("/allowed/x")));
  ASSERT_TRUE(fetched.ok());
  Json rid = Json::parse(fetched.body);
  // Cancelling falls between the two calls. The later fetch_send reports it, and the server sees
  // nothing because fetch alone sends no request.
  ASSERT_TRUE(runner.call("fetch_cancel", Json{{"rid", rid}}).ok());
  auto sent = runner.call("fetch_send", Json{{"rid", rid}});
  EXPECT_FALSE(sent.ok());
  EXPECT_EQ(sent.body, "Request cancelled");
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(HttpPlugin, MalformedConfigurationsAreRefused) {
  EXPECT_FALSE(runner.call("fetch", Json{{"clientConfig", "x"}}).ok());
  // A space is not allowed in an HTTP method and would break up the request line.
  EXPECT_FALSE(runner.call("fetch", config(server.url("/allowed/x"), Json{{"method", "GE T"}})).ok());
  // Written out unchecked, the line break in this value would end X-A and add a second header,
  // X-B.
  auto header_injection = runner.call(
      "fetch", config(server.url("/allowed/x"), Json{{"headers", Json::array({Json::array({"X-A", "1\r\nX-B: 2"})})}}));
  EXPECT_FALSE(header_injection.ok());
  // No fetch in this test succeeded and the plugin is new, so no id has been handed out.
  EXPECT_FALSE(runner.call("fetch_send", Json{{"rid", 999}}).ok());
}

}  // namespace
}  // namespace tallowmere::plugins
