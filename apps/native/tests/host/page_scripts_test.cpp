/*
 * Checks the JavaScript text that the host builds for its pages: event calls and the script that
 * sets up the internals object. Values are written into the script as JSON literals, so the tests
 * use quotes, line separators and broken UTF-8 that would otherwise end a string early or make
 * serialising fail.
 */
#include <gtest/gtest.h>

#include "host/page_scripts.hpp"

namespace {

using nlohmann::json;

TEST(PageScripts, EventPayloadIsAnAsciiJsonLiteral) {
  // Unescaped, the quote in the text would close the string and run what follows. U+2028 and
  // U+2029 ended a line inside string literals in older JavaScript engines.
  json payload = {{"text", "\"); window.pwned = 1; (\""}, {"sep", "\u2028\u2029"}, {"n", 1.5}, {"none", nullptr}};
  std::string script = tallowmere::host::event_script("local-mcp-request", payload);
  EXPECT_EQ(script,
            "window.__TALLOWMERE_INTERNALS__.emit(\"local-mcp-request\", "
            "{\"n\":1.5,\"none\":null,\"sep\":\"\\u2028\\u2029\","
            "\"text\":\"\\\"); window.pwned = 1; (\\\"\"});");
  // Whatever the payload holds, the literal reads back as the same value.
  std::string literal = script.substr(script.find(", ") + 2);
  // Dropping the closing ");" leaves just the payload, which began after the first comma and
  // space.
  literal.resize(literal.size() - 2);
  EXPECT_EQ(json::parse(literal), payload);
}

TEST(PageScripts, InvalidUtf8IsReplacedInsteadOfFailing) {
  // The literal is split because "\xffb" would be read as one longer hex escape.
  std::string bad = "a\xff" "b";
  std::string literal = tallowmere::host::json_literal(bad);
  EXPECT_EQ(literal, "\"a\\ufffdb\"");
  // The same bad text serves as event name and payload, since both are written as literals.
  std::string script = tallowmere::host::event_script(bad, json::array({bad}));
  EXPECT_EQ(script, "window.__TALLOWMERE_INTERNALS__.emit(\"a\\ufffdb\", [\"a\\ufffdb\"]);");
}

TEST(PageScripts, InternalsCarryTheProgramsIdentityAsLiterals) {
  std::string script = tallowmere::host::internals_script(
      {.platform = "linux", .app_name = "Bran\"noway", .app_version = "0.1.246", .ipc_path = "x://y/__ipc/"});
  EXPECT_NE(script.find("platform: \"linux\""), std::string::npos);
  EXPECT_NE(script.find("appName: \"Bran\\\"noway\""), std::string::npos);
  EXPECT_NE(script.find("appVersion: \"0.1.246\""), std::string::npos);
  EXPECT_NE(script.find("ipcPath: \"x://y/__ipc/\""), std::string::npos);
  // An unset origin leaves out the whole key rather than writing an empty value.
  EXPECT_EQ(script.find("serverOrigin"), std::string::npos);
}

TEST(PageScripts, AServerOriginOfItsOwnIsHandedToThePageOnlyWhenNamed) {
  std::string script = tallowmere::host::internals_script({.platform = "linux",
                                                           .app_name = "Brannoway",
                                                           .app_version = "0.1.246",
                                                           .ipc_path = "x://y/__ipc/",
                                                           .server_origin = "http://127.0.0.1:41234"});
  EXPECT_NE(script.find("serverOrigin: \"http://127.0.0.1:41234\","), std::string::npos);
}

}  // namespace
