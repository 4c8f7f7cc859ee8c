/*
 * Checks how the host decides which pages may call commands, how a web request becomes a bridge
 * request, and how a bridge response becomes an HTTP-like answer. A helper builds a call that is
 * accepted, and each refusal test spoils one part of it, so the status and text can be traced to
 * that part. The origin tests cover the address rules separately, once for the app's own pages and
 * once for where the main window may go.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/ipc.hpp"
#include "host/origin.hpp"

namespace {

using tallowmere::host::IpcCall;
namespace bridge = tallowmere::bridge;

// Builds a POST from the main window showing an app page, which is accepted when the path names a
// command. Tests change single fields of the result.
IpcCall call(std::string path, std::string content_type = "application/json") {
  IpcCall c;
  // The address is built first because the next line moves path away.
  c.request_uri = "tallowmere-app://localhost" + path;
  c.path = std::move(path);
  c.method = "POST";
  // An empty type leaves the header out altogether, which is not the same as sending it empty.
  if (!content_type.empty()) c.headers["content-type"] = std::move(content_type);
  c.body = R"({"value":1})";
  c.from_main_window = true;
  c.page_uri = "tallowmere-app://localhost/fire";
  return c;
}

TEST(AppOrigin, OnlyTheAppSchemeOnLocalhostWithoutPortOrUser) {
  // Scheme and host must match as a whole: "localhost.evil" and "tallowmere-apps" merely begin
  // like the accepted ones. The scheme's case does not matter, but a port or user is refused even
  // with the right host.
  struct Case {
    const char* uri;
    bool app;
  } cases[] = {
      {"tallowmere-app://localhost/", true},
      {"tallowmere-app://localhost", true},
      {"tallowmere-app://localhost/fire?x=1#top", true},
      {"TALLOWMERE-APP://localhost/", true},
      {"tallowmere-app://localhost:80/", false},
      {"tallowmere-app://user@localhost/", false},
      {"tallowmere-app://localhost.evil/", false},
      {"tallowmere-app://other/", false},
      {"tallowmere-app:localhost/", false},
      {"tallowmere-apps://localhost/", false},
      {"http://localhost/", false},
      {"https://127.0.0.1:3000/app", false},
      {"data:text/html,<p>", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tallowmere::host::is_app_origin(c.uri), c.app) << c.uri;
}

TEST(AppOrigin, MainWindowNavigatesOnlyWithinTheApp) {
  // A blob address is judged by the origin inside it, so the app's own blobs pass and those of a
  // local server do not. Of the about: pages only blank and srcdoc are allowed; about:config is
  // not.
  struct Case {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"tallowmere-app://localhost/dashboard", true},
      {"blob:tallowmere-app://localhost/6c1f0b3e-8d4a-4f0e-9a57-1f2d3c4b5a69", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"blob:http://127.0.0.1:3000/6c1f0b3e", false},
      {"http://127.0.0.1:3000/app", false},
      {"https://example.invalid/", false},
      {"data:text/html,<script>1</script>", false},
      {"javascript:alert(1)", false},
      {"about:config", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tallowmere::host::is_allowed_navigation(c.uri), c.allowed) << c.uri;
}

TEST(IpcRequest, BuildsTheBridgeRequest) {
  auto json = tallowmere::host::ipc_request(call("/__ipc/test_echo"));
  ASSERT_TRUE(json);
  // The command is what follows "/__ipc/" in the path.
  EXPECT_EQ(json->command, "test_echo");
  EXPECT_FALSE(json->raw_body);
  EXPECT_EQ(json->body, R"({"value":1})");
  EXPECT_EQ(json->window_label, "main");

  // The media type is matched without regard to case or parameters, and octet-stream marks the
  // body as raw.
  auto c = call("/__ipc/private_vault_write_raw", "Application/Octet-Stream; x=1");
  c.headers["x-tallowmere-workspace-id"] = "ws-1";
  // The explicit length keeps the leading NUL; a plain literal would give an empty string.
  c.body = std::string("\0\xff", 2);
  auto raw = tallowmere::host::ipc_request(c);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->raw_body);
  EXPECT_EQ(raw->body, std::string("\0\xff", 2));
  EXPECT_EQ(raw->headers.at("x-tallowmere-workspace-id"), "ws-1");

  auto plugin = tallowmere::host::ipc_request(call("/__ipc/plugin%3Anetwork-status%7Cget_status"));
  ASSERT_TRUE(plugin);
  // Escapes in the name are decoded: %3A becomes ":" and %7C becomes "|".
  EXPECT_EQ(plugin->command, "plugin:network-status|get_status");

  auto with_origin = call("/__ipc/test_echo", "application/json;charset=UTF-8");
  // An origin header is optional, as the first call shows, but one that is sent must be the app's.
  with_origin.headers["origin"] = "tallowmere-app://localhost";
  EXPECT_TRUE(tallowmere::host::ipc_request(with_origin));
}

TEST(IpcRequest, RefusesCallsThatAreNotFromTheAppPage) {
  // A null body means that only the status and content type are compared.
  struct Case {
    const char* what;
    IpcCall call;
    int status;
    const char* body;
  };
  auto other_window = call("/__ipc/test_echo");
  other_window.from_main_window = false;
  auto foreign_page = call("/__ipc/test_echo");
  foreign_page.page_uri = "http://127.0.0.1:3000/app";
  auto no_page = call("/__ipc/test_echo");
  no_page.page_uri = "";
  // The address being called is checked as well as the page: the page here is still the app's.
  auto other_host = call("/__ipc/test_echo");
  other_host.request_uri = "tallowmere-app://elsewhere/__ipc/test_echo";
  auto foreign_origin = call("/__ipc/test_echo");
  foreign_origin.headers["origin"] = "http://127.0.0.1:3000";
  // Browsers send the word "null" for a page whose origin is opaque, so it must not pass for a
  // missing header.
  auto opaque_origin = call("/__ipc/test_echo");
  opaque_origin.headers["origin"] = "null";
  auto get = call("/__ipc/test_echo");
  get.method = "GET";
  // The status tells the kind of refusal: 403 for the wrong caller, 405 for the method, 415 for
  // the body type and 400 for the name. Form, text and multipart bodies are refused because web
  // pages can send those to other origins without a preflight.
  Case cases[] = {
      {"another window", other_window, 403, "Command test_echo not allowed from this page"},
      {"foreign page", foreign_page, 403, "Command test_echo not allowed from this page"},
      {"no page", no_page, 403, "Command test_echo not allowed from this page"},
      {"other host", other_host, 403, "Command test_echo not allowed from this page"},
      {"foreign origin", foreign_origin, 403, "Command test_echo not allowed from this origin"},
      {"opaque origin", opaque_origin, 403, "Command test_echo not allowed from this origin"},
      {"GET", get, 405, "Commands are sent with POST"},
      {"form body", call("/__ipc/test_echo", "application/x-www-form-urlencoded"), 415, nullptr},
      {"text body", call("/__ipc/test_echo", "text/plain"), 415, nullptr},
      {"multipart body", call("/__ipc/test_echo", "multipart/form-data; boundary=x"), 415, nullptr},
      {"no content type", call("/__ipc/test_echo", ""), 415, nullptr},
      {"empty name", call("/__ipc/"), 400, "Invalid command name"},
      {"malformed escape", call("/__ipc/test%2"), 400, "Invalid command name"},
      {"encoded NUL", call("/__ipc/test%00echo"), 400, "Invalid command name"},
      {"deeper path", call("/__ipc/test_echo/x"), 400, "Invalid command name"},
  };
  for (const auto& c : cases) {
    auto result = tallowmere::host::ipc_request(c.call);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().status, c.status) << c.what;
    EXPECT_EQ(result.error().content_type, "text/plain; charset=utf-8") << c.what;
    if (c.body) {
      EXPECT_EQ(result.error().body, c.body) << c.what;
    }
  }
}

TEST(IpcAnswer, StatusAndTypeFollowTheResponse) {
  auto json = tallowmere::host::ipc_answer(bridge::Response::json({{"kind", "unknown"}}));
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.content_type, "application/json");
  EXPECT_EQ(json.body, R"({"kind":"unknown"})");

  // A command without a result still answers with valid JSON, the literal null.
  auto nothing = tallowmere::host::ipc_answer(bridge::Response::nothing());
  EXPECT_EQ(nothing.body, "null");

  auto bytes = tallowmere::host::ipc_answer(bridge::Response::bytes(std::string("\0a", 2)));
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.content_type, "application/octet-stream");
  EXPECT_EQ(bytes.body, std::string("\0a", 2));

  const std::string text = "Private Vault is locked. Sign in again to unlock it.";
  auto error = tallowmere::host::ipc_answer(bridge::Response::error(text));
  // An error's text is passed on unchanged as plain text, so the status is what separates it from
  // a result.
  EXPECT_EQ(error.status, 400);
  EXPECT_EQ(error.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(error.body, text);

  auto missing = tallowmere::host::command_not_found("Private_vault_has");
  EXPECT_EQ(missing.status, 404);
  // The name is repeated exactly as given, capital letter included.
  EXPECT_EQ(missing.body, "Command Private_vault_has not found");
}

}  // namespace
