/*
 * Checks the shared base64, JSON, time and path helpers against fixed expectations and, where one
 * exists, against a second implementation. Base64 is compared with a bit-at-a-time codec kept in
 * this file, and JSON reading and writing with the nlohmann library, so a fast path may differ
 * from the plain one in speed but not in result or error text. Random rounds use fixed seeds,
 * which makes a failing input come back on the next run. The path tests change process environment
 * variables, so their fixture saves and restores them around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "common/time.hpp"

namespace tallowmere::common {
namespace {

TEST(Base64Test, RoundTripsEveryLengthInBothAlphabets) {
  std::string bytes;
  // One byte is added at the end of each round, so the lengths 0 to 69 are tried and each of the
  // three endings (no padding, "=", "==") comes up many times.
  for (int i = 0; i < 70; ++i) {
    auto standard = base64_encode(bytes);
    auto url = base64url_encode(bytes);
    EXPECT_EQ(standard.size() % 4, 0u);
    EXPECT_EQ(url.find('='), std::string::npos);
    EXPECT_EQ(base64_decode(standard), bytes) << standard;
    EXPECT_EQ(base64url_decode(url), bytes) << url;
    // Appended after what a text already holds, which stays as it was.
    std::string appended = "{\"sealed\":\"";
    // The same text is built by appending instead of returning, and must match the encoder's
    // result behind an untouched prefix.
    base64_append(appended, bytes);
    EXPECT_EQ(appended, "{\"sealed\":\"" + standard);
    // The cast keeps the low eight bits: 250, then 287 - 256 = 31, then 68. As 37 is odd, the
    // values do not repeat within 70 rounds, and bytes above 127 are among them.
    bytes.push_back(static_cast<char>(i * 37 + 250));
  }
  // The bits of fb ff bf split into the six-bit values 62, 63, 62, 63, the only two for which the
  // alphabets differ.
  EXPECT_EQ(base64_encode("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(base64url_encode("\xfb\xff\xbf"), "-_-_");
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base64url_encode("hello"), "aGVsbG8");
}

TEST(Base64Test, AcceptsOnlyTheCanonicalForm) {
  using namespace std::string_literals;
  // One input with the result expected from each decoder, since a text good for one form is often
  // refused by the other.
  struct Case {
    std::string text;
    std::optional<std::string> standard;  // nullopt: refused
    std::optional<std::string> url;
  };
  const std::optional<std::string> refused;
  // Empty text is a valid encoding of no bytes, not a refusal. Expected values and inputs with a
  // NUL byte carry the s suffix, because a plain literal would end at the first NUL.
  for (const Case& c : std::initializer_list<Case>{
           {"", "", ""},
           // The vectors of RFC 4648; the URL-safe form has no padding.
           {"Zg==", "f", refused},
           {"Zm8=", "fo", refused},
           {"Zm9v", "foo", "foo"},
           {"Zm9vYg==", "foob", refused},
           {"Zm9vYmE=", "fooba", refused},
           {"Zm9vYmFy", "foobar", "foobar"},
           {"Zg", refused, "f"},
           {"Zm8", refused, "fo"},
           {"Zm9vYg", refused, "foob"},
           {"+/+/", "\xfb\xff\xbf", refused},
           {"-_-_", refused, "\xfb\xff\xbf"},
           {"AAAA", "\0\0\0"s, "\0\0\0"s},
           // Padding: missing, too much, three characters, inside, data after it.
           {"aGVsbG8=", "hello", refused},
           {"aGVsbG8", refused, "hello"},
           {"aGVsbG9", refused, refused},
           {"aGVsbG8==", refused, refused},
           {"aGVsbA=", refused, refused},
           {"A===", refused, refused},
           {"====", refused, refused},
           {"=", refused, refused},
           {"aG=k", refused, refused},
           {"aGk=a", refused, refused},
           {"aGk=aGk=", refused, refused},
           // The bits after the last whole byte must be zero.
           {"aGVsbG9=", refused, refused},
           {"Zh==", refused, refused},
           {"Zm9=", refused, refused},
           {"Zh", refused, refused},
           {"Zm9", refused, refused},
           // A single character of a group is never whole.
           {"A", refused, refused},
           {"AAAAA", refused, refused},
           // No white space anywhere, and nothing outside the alphabet.
           {"aGVs bG8=", refused, refused},
           {"aGVsbG8=\n", refused, refused},
           {"\naGVsbG8=", refused, refused},
           {"Zm9v\r\nYmFy", refused, refused},
           {"Zm9v\tYmFy", refused, refused},
           {"Zm9\0YmFy"s, refused, refused},
           {"Zm9\x80YmFy", refused, refused},
           {"Zm9\xffYmFy", refused, refused},
           {"Zm9.YmFy", refused, refused},
       }) {
    // Comparing the optionals checks acceptance and content together: a refusal never equals an
    // empty result.
    EXPECT_EQ(base64_decode(c.text), c.standard) << c.text;
    EXPECT_EQ(base64url_decode(c.text), c.url) << c.text;
  }
}

// The straightforward forms of both codecs, a bit at a time: the codec must
// give exactly their output and refuse exactly what they refuse.
namespace reference {

// Collects bits in acc and emits a character for each six. For "f" (01100110) the first six bits
// give 25, "Z"; the remaining 10 is filled up to 100000, which is 32, "g"; padding then makes
// "Zg==".
std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  // Reading through unsigned char matters: a signed byte from 0x80 up would extend its sign into
  // the bits already collected.
  for (unsigned char b : bytes) {
    // Old bits run off the top of the 32-bit value, which is harmless: fewer than six are still
    // pending before each byte, and the masks cut off the rest.
    acc = acc << 8 | b;
    bits += 8;
    while (bits >= 6) out += alphabet[acc >> (bits -= 6) & 63];
  }
  // Two or four bits are left when the length is not a multiple of three; zeros fill them up to
  // six.
  if (bits > 0) out += alphabet[acc << (6 - bits) & 63];
  while (pad && out.size() % 4 != 0) out += '=';
  return out;
}

// Answers nullopt for a text that is not canonical. With padded set, the padding must be present
// and exact; without it, "=" is just a character outside the alphabet.
std::optional<std::string> decode(std::string_view text, std::string_view alphabet, bool padded) {
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two "=" are taken off the end. Any further one, as in "A===" or "aG=k", stays in the
    // text and fails the alphabet lookup.
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    text.remove_suffix(pad);
  }
  // A lone last character carries six bits, too few for a byte. Padded text cannot get here with
  // that remainder, since at most two characters were taken from a multiple of four.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // The position in the alphabet is the six-bit value itself, so the order of characters in the
    // two constants below must not change.
    const auto at = alphabet.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    acc = acc << 6 | static_cast<std::uint32_t>(at);
    bits += 6;
    // One check is enough: at most six bits are pending before a character, so there are never
    // more than twelve and never two whole bytes.
    if (bits >= 8) out += static_cast<char>(acc >> (bits -= 8) & 0xff);
  }
  // The leftover bits must be zero, or several texts would decode to the same bytes. "Zg" ends in
  // 100000 and leaves 0000; "Zh" ends in 100001, leaves 0001 and is refused. With no bits left the
  // mask is 0 and the test passes.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace reference

TEST(Base64Test, AgreesWithTheBitwiseFormOnRandomInput) {
  using namespace std::string_view_literals;
  // The standard fixes the output of mt19937 for a given seed, so the inputs are the same on each
  // run.
  std::mt19937 random(20270101);
  std::string bytes;
  for (int round = 0; round < 2000; ++round) {
    bytes.resize(random() % 200);
    for (char& b : bytes) b = static_cast<char>(random());
    ASSERT_EQ(base64_encode(bytes), reference::encode(bytes, reference::kStandard, true));
    ASSERT_EQ(base64url_encode(bytes), reference::encode(bytes, reference::kUrl, false));
  }
  // One byte past a multiple of three, so a text of over four million characters also ends in a
  // partial group with "==".
  bytes.resize(3 * 1024 * 1024 + 1);
  for (char& b : bytes) b = static_cast<char>(random());
  const std::string long_text = base64_encode(bytes);
  EXPECT_EQ(long_text, reference::encode(bytes, reference::kStandard, true));
  EXPECT_EQ(base64_decode(long_text), bytes);

  // Texts mostly of the alphabets, with padding, white space and bytes of neither.
  constexpr std::string_view letters = "AQgw/+_-=AQgw=Zz09 \n\0\x80\xff"sv;
  // The letters above need the sv suffix to keep what follows their NUL byte. Texts of 0 to 13
  // characters are short enough for some to be valid by chance, so acceptance is compared as well
  // as refusal.
  std::string text;
  for (int round = 0; round < 20000; ++round) {
    text.resize(random() % 14);
    for (char& c : text) c = letters[random() % letters.size()];
    ASSERT_EQ(base64_decode(text), reference::decode(text, reference::kStandard, true)) << text;
    ASSERT_EQ(base64url_decode(text), reference::decode(text, reference::kUrl, false)) << text;
  }
}

TEST(JsonTest, DuplicateKeysAreRefusedOnRequest) {
  // Without the option a repeated key is no error and the last value wins.
  EXPECT_EQ(parse_json(R"({"a":1,"a":2})").value()["a"], 2);
  // The "b" in the outer object and those inside the array belong to different objects; only the
  // pair within the innermost object is a duplicate.
  auto refused = parse_json(R"({"a":{"b":1,"c":[{"b":2,"b":3}]}})", {.reject_duplicate_keys = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate key `b`");
  // The same name in two sibling objects is allowed, so names seen must be tracked per object.
  EXPECT_TRUE(parse_json(R"({"a":{"b":1},"c":{"b":2}})", {.reject_duplicate_keys = true}));
  EXPECT_FALSE(parse_json("{\"a\":"));
  // The lossy writer puts U+FFFD (ef bf bd) in place of a byte that is not UTF-8.
  EXPECT_EQ(dump_json_lossy(Json{{"t", std::string("a\xff")}}), "{\"t\":\"a\xef\xbf\xbd\"}");
}

TEST(JsonTest, TextIsRefusedForNulBytesAndDepthBeforeParsing) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::size_t max_depth;
    bool refused;
  };
  // Depth counts open arrays and objects together, and a depth equal to the limit still passes.
  // Syntax is not judged here: "]]][[" goes through, and its early closing brackets must not upset
  // the count.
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
           {R"(["a\)"s + '\0' + R"("])", 5, true},        // an escaped NUL byte
           {R"(["abcdefghijkl)"s + '\0', 5, true},       // in an unclosed string after a long run
       })
    EXPECT_EQ(json_text_refusal(c.text, c.max_depth).has_value(), c.refused) << testing::PrintToString(c.text);

  // parse_json reads the whole text and holds the default depth.
  EXPECT_EQ(parse_json(R"({"version":1})"s + '\0' + "junk").error(), "syntax error: a NUL byte at offset 13");
  // One level past the default limit fails and exactly the limit passes, so the bound is
  // inclusive.
  EXPECT_FALSE(parse_json(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
  EXPECT_TRUE(parse_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  // A limit of 0 turns the check off. The tree is also freed within this statement, so a step that
  // recursed once per level could run out of stack.
  EXPECT_TRUE(parse_json(std::string(200'000, '[') + std::string(200'000, ']'), {.max_depth = 0}));
}

// What the library itself makes of a text: its tree, or its error message.
std::expected<Json, std::string> library_parse(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // The message is copied into a string because the exception is gone once the handler ends.
    return std::unexpected(std::string(e.what()));
  }
}

TEST(JsonTest, LongPlainStringsAreReadAsTheParserReadsThem) {
  using namespace std::string_literals;
  std::string run;
  // One byte encodes to four characters ("AA==", "AQ==" and so on), so 1500 rounds give exactly
  // 6000 characters with no quote, backslash or non-ASCII byte that would need the parser's care.
  for (int i = 0; run.size() < 6000; ++i) run += base64_encode(std::string(1, static_cast<char>(i)));
  const std::string q = '"' + run + '"';
  for (const std::string& text : {
           R"({"a":)" + q + R"(,"b":[)" + q + R"(,1,"x",null],"c":{"d":)" + q + "}}",
           "[" + q + "]",
           " \n" + q + "\t",
           R"({"a":"x", "version" : 1, "ciphertext" :)" + q + "}",
           "{" + q + ":" + q + "}",                                  // a long name stays with the parser
           R"({"a":)" + q + R"(,"a":"short"})",                       // the last of repeated keys
           R"({"a":")" + run + R"(\n)" + run + R"("})",               // an escape: read by the parser
           R"({"a":")" + run + "\xc3\xa9" + run + R"("})",            // not ASCII: read by the parser
           R"({"a":)" + q + R"(,"b":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20],"s":"short"})",
           // Texts the parser refuses: its own message.
           R"({"a":)" + q + ",}",
           R"({"a":)" + q + R"( "b":1})",
           R"({"a":)" + q + R"(,"b":tru})",
           R"({"a":)" + q,
           "[" + q + "," + q.substr(0, q.size() - 1),
           "[" + q + "]]",
           "[" + q + "] x",
           R"({"a":)" + q + R"(,"b":"\x"})",
       }) {
    // For refused texts the messages are compared, and those name a position, so a shortcut for
    // long strings must not shift the place an error is reported at.
    EXPECT_EQ(parse_json(text), library_parse(text)) << text.substr(0, 40);
  }
  // Long values must not hide their key from the duplicate check, while equal names in separate
  // objects still pass.
  EXPECT_EQ(parse_json(R"({"a":)" + q + R"(,"a":"short"})", {.reject_duplicate_keys = true}).error(), "duplicate key `a`");
  EXPECT_EQ(parse_json(R"({"a":{"b":)" + q + R"(},"c":{"b":)" + q + "}}", {.reject_duplicate_keys = true}),
            library_parse(R"({"a":{"b":)" + q + R"(},"c":{"b":)" + q + "}}"));
  // The opening {"a":" is six characters, so the NUL byte after the first run lies at 6 plus its
  // length.
  EXPECT_EQ(parse_json(R"({"a":")" + run + '\0' + run + R"("})").error(), "syntax error: a NUL byte at offset " + std::to_string(6 + run.size()));
}

// What the library's strict writer makes of a value, or nothing where it throws.
std::optional<std::string> library_dump(const Json& value) {
  try {
    // An indent of -1 writes everything on one line, false leaves non-ASCII characters as UTF-8,
    // and strict throws on invalid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

TEST(JsonTest, DumpWritesWhatTheLibraryWrites) {
  using namespace std::string_literals;
  const std::string long_run(5000, 'A');
  for (const Json& value : std::initializer_list<Json>{
           Json(), true, false, 0, -7, 18446744073709551615ull, 1.5, 1e300, -0.0, 0.1, "", Json::array(), Json::object(),
           Json{{"b", 1}, {"a", Json::array({1, "x", nullptr, Json::object()})}, {"", "empty name"}},
           "quote \" backslash \\ slash / controls \b\f\n\r\t \x01\x1f\x7f"s,
           "\0 inside"s,
           "Zażółć gęślą jaźń € 𝄞 \xef\xbf\xbf \xf4\x8f\xbf\xbf",
           long_run + "\n" + long_run + "\"",
           Json{{"ciphertext", long_run}, {"version", 1}},
           // Not UTF-8: a lone continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short.
           "a\x80", "\xc0\x80", "\xc1\xbf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82", long_run + "\xff",
           Json{{"name \xff", 1}},
           Json::array({"fine", "\xc3"}),
       }) {
    // The failure message uses the lossy writer, as the strict one has no text for the invalid
    // values.
    EXPECT_EQ(dump_json(value), library_dump(value)) << dump_json_lossy(value);
  }
  // Strings of bytes that need care in every combination.
  std::mt19937 random(7);
  // Mixes whole characters cut into their bytes (c3 a9, e2 82 ac, f0 9f 98 80) with starts that
  // only the second byte makes invalid (ed a0, f4 90), so random joins give both valid and broken
  // sequences.
  constexpr std::string_view bytes = "aZ09 \"\\/\x01\x1f\x7f\x80\xbf\xc2\xc3\xa9\xe2\x82\xac\xed\xa0\xf0\x9f\x98\x80\xf4\x90\xff";
  std::string text;
  for (int round = 0; round < 20000; ++round) {
    text.resize(random() % 24);
    for (char& c : text) c = bytes[random() % bytes.size()];
    ASSERT_EQ(dump_json(Json(text)), library_dump(Json(text))) << testing::PrintToString(text);
  }
}

TEST(TimeTest, FormatsInTheProgramsForms) {
  using namespace std::chrono;
  Instant t = sys_days{2026y / December / 16} + 22h + 44min + 11s;
  // Fractions are cut off, not rounded: 999 ms leaves the second at 11.
  EXPECT_EQ(rfc3339_seconds(t + 999ms), "2026-12-16T22:44:11Z");
  EXPECT_EQ(rfc3339_nanos(t + 5ns), "2026-12-16T22:44:11.000000005Z");
  EXPECT_EQ(rfc3339_offset(t), "2026-12-16T22:44:11+00:00");
  // The fraction takes three, six or nine digits, the fewest that lose nothing, and is left out
  // when zero.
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
  // 01:29:59 on 1 March at +01:30 is 23:59:59 on 29 February in UTC, so applying the offset
  // crosses both a day and a month.
  EXPECT_EQ(parse_rfc3339("2024-03-01T01:29:59.123456789+01:30"), t + 123456789ns);
  EXPECT_EQ(parse_rfc3339("2024-02-29T22:59:59-01:00"), t);
  // In order: no leap day in 2023, hour 24, second 60, a space for the T, no offset, a point
  // without digits, an offset without colon, a one-digit month, and text after the end.
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-02-29T24:00:00Z", "2024-02-29T23:59:60Z",
                          "2024-02-29 23:59:59Z", "2024-02-29T23:59:59", "2024-02-29T23:59:59.Z",
                          "2024-02-29T23:59:59+0100", "2024-2-29T23:59:59Z", "2024-02-29T23:59:59Zx"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

// Points HOME at a fresh folder and clears the XDG variables, so results do not depend on the
// account running the tests.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to empty, so that TearDown can
      // unset it again.
      saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable
    // array.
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
  // A relative XDG_DATA_HOME is passed over in favour of the default below HOME.
  EXPECT_EQ(app_data_dir(), root + "/.local/share/com.brannoway.app");
  ::setenv("XDG_DATA_HOME", "/srv/data/", 1);
  EXPECT_EQ(app_data_dir(), "/srv/data/com.brannoway.app");
  EXPECT_EQ(app_group_dir(), "/srv/data/" + std::string(kAppGroupIdentifier));

  std::filesystem::create_directories(root + "/.config");
  // The temporary stream closes at the end of the statement, so the file is complete before
  // downloads_dir() reads it. $HOME inside the value must be expanded.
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
