#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/time.hpp"

namespace tallowmere::common {
namespace {

TEST(Base64Test, RoundTripsEveryLengthInBothAlphabets) {
  std::string bytes;
  for (int i = 0; i < 70; ++i) {
    auto standard = base64_encode(bytes);
    auto url = base64url_encode(bytes);
    EXPECT_EQ(standard.size() % 4, 0u);
    EXPECT_EQ(url.find('='), std::string::npos);
    EXPECT_EQ(base64_decode(standard), bytes) << standard;
    EXPECT_EQ(base64url_decode(url), bytes) << url;
    bytes.push_back(static_cast<char>(i * 37 + 250));
  }
  EXPECT_EQ(base64_encode("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(base64url_encode("\xfb\xff\xbf"), "-_-_");
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base64url_encode("hello"), "aGVsbG8");
}

TEST(Base64Test, AcceptsOnlyTheCanonicalForm) {
  const char* standard_refused[] = {
      "aGVsbG8",    // padding missing
      "aGVsbG8==",  // too much padding
      "aGVsbA=",    // length not a multiple of 4
      "aGVsbG9=",   // unused bits set
      "aGk=a",      // data after padding
      "aG=k",       // padding inside
      "A===",       // three padding characters
      "aGVs bG8=",  // whitespace
      "aGVsbG8=\n", "-_-_",      // URL-safe alphabet
      "A",
  };
  for (const char* text : standard_refused) EXPECT_FALSE(base64_decode(text)) << text;
  const char* url_refused[] = {"aGVsbG8=", "+/+/", "aGVsbG9", "A", "aGV sbG8", "aGk=a"};
  for (const char* text : url_refused) EXPECT_FALSE(base64url_decode(text)) << text;
  EXPECT_EQ(base64_decode(""), std::string());
  EXPECT_EQ(base64url_decode(""), std::string());
}

TEST(JsonTest, DuplicateKeysAreRefusedOnRequest) {
  EXPECT_EQ(parse_json(R"({"a":1,"a":2})").value()["a"], 2);
  auto refused = parse_json(R"({"a":{"b":1,"c":[{"b":2,"b":3}]}})", {.reject_duplicate_keys = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate key `b`");
  EXPECT_TRUE(parse_json(R"({"a":{"b":1},"c":{"b":2}})", {.reject_duplicate_keys = true}));
  EXPECT_FALSE(parse_json("{\"a\":"));
  EXPECT_EQ(dump_json_lossy(Json{{"t", std::string("a\xff")}}), "{\"t\":\"a\xef\xbf\xbd\"}");
}

TEST(JsonTest, TextIsRefusedForNulBytesAndDepthBeforeParsing) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::size_t max_depth;
    bool refused;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"1", 1, false},
           {"[[1]]", 2, false},
           {"[[[1]]]", 2, true},
           {R"({"a":{"b":[]}})", 3, false},
           {R"({"a":{"b":[]}})", 2, true},
           {R"(["[[[{{{"])", 1, false},      // brackets inside a string
           {R"(["\"[[[", 1])", 1, false},   // an escaped quote does not end the string
           {R"(["\\", [[1]]])", 2, true},  // an escaped backslash does
           {"]]][[", 2, false},
           {std::string(5000, '[') + std::string(5000, ']'), 0, false},  // 0: no depth limit
           {R"({"version":1})"s + '\0' + "junk", 0, true},
           {"\0"s, 5, true},
           {R"(["a)"s + '\0' + R"("])", 5, true},
       })
    EXPECT_EQ(json_text_refusal(c.text, c.max_depth).has_value(), c.refused) << testing::PrintToString(c.text);

  // parse_json reads the whole text and holds the default depth.
  EXPECT_EQ(parse_json(R"({"version":1})"s + '\0' + "junk").error(), "syntax error: a NUL byte at offset 13");
  EXPECT_FALSE(parse_json(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
  EXPECT_TRUE(parse_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  EXPECT_TRUE(parse_json(std::string(200'000, '[') + std::string(200'000, ']'), {.max_depth = 0}));
}

TEST(TimeTest, FormatsInTheProgramsForms) {
  using namespace std::chrono;
  Instant t = sys_days{2026y / December / 16} + 22h + 44min + 11s;
  EXPECT_EQ(rfc3339_seconds(t + 999ms), "2026-12-16T22:44:11Z");
  EXPECT_EQ(rfc3339_nanos(t + 5ns), "2026-12-16T22:44:11.000000005Z");
  EXPECT_EQ(rfc3339_offset(t), "2026-12-16T22:44:11+00:00");
  EXPECT_EQ(rfc3339_offset(t + 120ms), "2026-12-16T22:44:11.120+00:00");
  EXPECT_EQ(rfc3339_offset(t + 120001us), "2026-12-16T22:44:11.120001+00:00");
  EXPECT_EQ(rfc3339_offset(t + 1ns), "2026-12-16T22:44:11.000000001+00:00");
  EXPECT_EQ(sqlite_timestamp(t), "2026-12-16 22:44:11");
  EXPECT_EQ(rfc3339_seconds(Instant{}), "1970-01-01T00:00:00Z");
}

TEST(TimeTest, ParsesStrictRfc3339) {
  using namespace std::chrono;
  Instant t = sys_days{2024y / February / 29} + 23h + 59min + 59s;
  EXPECT_EQ(parse_rfc3339("2024-02-29T23:59:59Z"), t);
  EXPECT_EQ(parse_rfc3339("2024-02-29t23:59:59.5z"), t + 500ms);
  EXPECT_EQ(parse_rfc3339("2024-03-01T01:29:59.123456789+01:30"), t + 123456789ns);
  EXPECT_EQ(parse_rfc3339("2024-02-29T22:59:59-01:00"), t);
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-02-29T24:00:00Z", "2024-02-29T23:59:60Z",
                          "2024-02-29 23:59:59Z", "2024-02-29T23:59:59", "2024-02-29T23:59:59.Z",
                          "2024-02-29T23:59:59+0100", "2024-2-29T23:59:59Z", "2024-02-29T23:59:59Zx"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    char pattern[] = "/tmp/tallowmere-paths-XXXXXX";
    root = ::mkdtemp(pattern);
    ::setenv("HOME", root.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (auto& [name, value] : saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::filesystem::remove_all(root);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  std::string root;
};

TEST_F(PathsTest, ResolvesXdgDirectories) {
  EXPECT_EQ(app_data_dir(), root + "/.local/share/com.brannoway.app");
  EXPECT_EQ(downloads_dir(), root + "/Downloads");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(app_data_dir(), root + "/.local/share/com.brannoway.app");
  ::setenv("XDG_DATA_HOME", "/srv/data/", 1);
  EXPECT_EQ(app_data_dir(), "/srv/data/com.brannoway.app");
  EXPECT_EQ(app_group_dir(), "/srv/data/" + std::string(kAppGroupIdentifier));

  std::filesystem::create_directories(root + "/.config");
  std::ofstream(root + "/.config/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                     "XDG_DOWNLOAD_DIR=\"$HOME/Pobrane\"\n";
  EXPECT_EQ(downloads_dir(), root + "/Pobrane");
}

TEST_F(PathsTest, JoinsWithOneSeparator) {
  EXPECT_EQ(join_path("/a/", "/b"), "/a/b");
  EXPECT_EQ(join_path("/", "b"), "/b");
  EXPECT_EQ(join_path("a", "b.sqlite3"), "a/b.sqlite3");
}

}  // namespace
}  // namespace tallowmere::common
