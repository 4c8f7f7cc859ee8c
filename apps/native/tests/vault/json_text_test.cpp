/*
 * Exercises the canonical JSON writer, the JavaScript number formatter, the UTF-8 check and the
 * document scanner. Fixed tables pin exact output, while nlohmann::json acts as the reference
 * reader: canonical text has to read back as the same values, and the scanner has to accept a text
 * when that reader does, NUL bytes aside. That agreement is checked on a hand-written list and on
 * randomly damaged documents.
 */
#include <gtest/gtest.h>

#include <random>

#include "vault/json_text.hpp"

using nlohmann::json;
using tallowmere::vault::canonical_json;
using tallowmere::vault::javascript_number;
using tallowmere::vault::scan_document;
using tallowmere::vault::validate_utf8;

TEST(CanonicalJson, CompactSortedAndNumbersAsJavaScriptWritesThem) {
  struct Case {
    const char* input;
    const char* stored;
  };
  const Case cases[] = {
      {R"({"b":1,"a":{"d":[1, 2],"c":null}})", R"({"a":{"c":null,"d":[1,2]},"b":1})"},
      // Byte order: upper case before lower case, multi-byte UTF-8 last.
      {R"({"é":1,"z":2,"Z":3,"_":4})", R"({"Z":3,"_":4,"z":2,"é":1})"},
      {"[1.50, 0.1, -2.5e-3, 1e21, 1e-7, 123e-9]", "[1.5,0.1,-0.0025,1e+21,1e-7,1.23e-7]"},
      // Integral doubles are integers; beyond 64 bits they keep JavaScript's digits.
      {"[1.0, -0.0, 2e3, 1e20, 1.5e300]", "[1,0,2000,100000000000000000000,1.5e+300]"},
      {"[9007199254740993, -9223372036854775808, 18446744073709551615]",
       "[9007199254740993,-9223372036854775808,18446744073709551615]"},
      {"[5e-324, 1.7976931348623157e308, 0.000001, 123456789012345680000]",
       "[5e-324,1.7976931348623157e+308,0.000001,123456789012345680000]"},
      {R"(["q\"b\\s\/c\u0001\u001f\b\f\n\r\t\u007f é😀"])", "[\"q\\\"b\\\\s/c\\u0001\\u001f\\b\\f\\n\\r\\t\x7f é😀\"]"},
      {"{}", "{}"},
      {"[[],{}]", "[[],{}]"},
      {"true", "true"},
  };
  for (const auto& c : cases) {
    // The writer gets a parsed value, so white space and escape spelling are gone before it runs:
    // an escaped slash comes out as a bare one, and 1.50 as 1.5.
    auto stored = canonical_json(json::parse(c.input));
    ASSERT_TRUE(stored) << c.input << ": " << stored.error();
    EXPECT_EQ(*stored, c.stored) << c.input;
    // The stored text reads back as the same values.
    EXPECT_EQ(json::parse(*stored), json::parse(c.input)) << c.input;
  }
}

// Plain digits are used from 1e-6 up to, but not including, 1e21; outside that range the form has
// an exponent. So 9.99e20 prints all 21 digits and 1e21 becomes 1e+21, while 1.5e-7 already falls
// below the lower limit.
TEST(CanonicalJson, JavaScriptNumberFormsAroundTheSwitchPoints) {
  EXPECT_EQ(javascript_number(1e21), "1e+21");
  EXPECT_EQ(javascript_number(9.99e20), "999000000000000000000");
  EXPECT_EQ(javascript_number(1e-6), "0.000001");
  EXPECT_EQ(javascript_number(1.5e-7), "1.5e-7");
  EXPECT_EQ(javascript_number(-0.3), "-0.3");
  EXPECT_EQ(javascript_number(0.1 + 0.2), "0.30000000000000004");
}

TEST(CanonicalJson, DeepNestingAndInvalidStrings) {
  json deep = json::array();
  json* cursor = &deep;
  // Each pass puts one empty array into the innermost one and steps into it. The pointer stays
  // good because no array gets a second element that could move the first.
  for (int i = 0; i < 20000; ++i) {
    cursor->push_back(json::array());
    cursor = &cursor->back();
  }
  auto stored = canonical_json(deep);
  ASSERT_TRUE(stored);
  // The outer array plus 20000 nested ones make 20001, each written as two brackets: 40002 bytes.
  EXPECT_EQ(stored->size(), 2u * 20001);

  auto bad = canonical_json(json{{"k", std::string("\xC3\x28")}});
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
}

TEST(ValidateUtf8, AcceptsUtf8AndRejectsMalformedSequences) {
  EXPECT_TRUE(validate_utf8("plain ascii text that is longer than sixteen bytes"));
  EXPECT_TRUE(validate_utf8("zażółć gęślą jaźń 😀 \xEF\xBF\xBF \xF4\x8F\xBF\xBF"));
  // In order: a lone continuation byte, an overlong two-byte form, a cut-off sequence, an overlong
  // three-byte form, a surrogate, a code point above U+10FFFF, a five-byte form, and a byte that
  // can start nothing.
  const char* bad[] = {"\x80", "\xC0\xAF", "\xC3", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                       "abc\xFF"};
  for (const char* text : bad) {
    auto result = validate_utf8(text);
    ASSERT_FALSE(result) << text;
    EXPECT_NE(result.error().find("UTF-8"), std::string::npos);
  }
  // The twenty ASCII bytes take offsets 0 to 19, so the bad byte is at 20.
  EXPECT_EQ(validate_utf8("0123456789abcdefghij\xFF").error(), "invalid UTF-8 sequence at byte offset 20");
}

TEST(ScanDocument, ReadsWorkspaceIdAndRevisionAsTheReaderWould) {
  struct Case {
    const char* text;
    std::optional<std::string> workspace_id;
    // An absent or non-string updatedAt gives an empty string, not an error.
    std::string revision;
  };
  // When a key repeats, the last member replaces the earlier one entirely, whatever its type: id
  // "a" then 7 leaves no id, 7 then "b" gives "b", and a second workspace without an id drops the
  // first one's. Keys are compared after unescaping, and a leading byte order mark is skipped.
  const Case cases[] = {
      {R"({"workspace":{"id":"w1","name":"x"},"updatedAt":"2026-01-01T00:00:00.000Z"})", "w1",
       "2026-01-01T00:00:00.000Z"},
      {R"( { "updatedAt" : 5 , "workspace" : { "id" : "w\u0031" } } )", "w1", ""},
      {R"({"workspace":{"id":"a"},"workspace":{"name":"b"}})", std::nullopt, ""},
      {R"({"workspace":{"id":"a","id":7}})", std::nullopt, ""},
      {R"({"workspace":{"id":7,"id":"b"},"updatedAt":"x","updatedAt":"y"})", "b", "y"},
      {R"({"updatedAt":"x","updatedAt":null})", std::nullopt, ""},
      {R"({"work\u0073pace":{"\u0069d":"é\n"}})", "é\n", ""},
      {R"({"nested":{"workspace":{"id":"no"}},"list":[{"workspace":{"id":"no"}}]})", std::nullopt, ""},
      {R"({"workspace":[{"id":"no"}],"x":{"updatedAt":"no"}})", std::nullopt, ""},
      {R"([{"workspace":{"id":"no"}}])", std::nullopt, ""},
      {R"({"workspace":{"meta":{"id":"no"},"id":"yes"}})", "yes", ""},
      {"\xEF\xBB\xBF{\"workspace\":{\"id\":\"bom\"}}", "bom", ""},
  };
  for (const auto& c : cases) {
    auto facts = scan_document(c.text);
    ASSERT_TRUE(facts) << c.text << ": " << facts.error();
    EXPECT_EQ(facts->workspace_id, c.workspace_id) << c.text;
    EXPECT_EQ(facts->revision, c.revision) << c.text;
  }
}

TEST(ScanDocument, AcceptsExactlyWhatTheJsonReaderAccepts) {
  const char* texts[] = {
      "{}", "[]", "0", "-0", "-0.5e+10", "1E5", "\"\"", "null", " true ", "[1,[2,[3]]]",
      "", " ", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "01", "1.", ".5", "-", "1e", "1e+", "+1",
      "tru", "nul", "[1 2]", "{} {}", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud83d\\ude00\"",
      "\"\\ud83d\\u0041\"", "\"a\tb\"", "\"\x01\"", "\"\xC3\x28\"", "\"\xED\xA0\x80\"", "1e400", "-1e400", "1e-400",
      "[\"\\/\\b\\f\\n\\r\\t\\\\\\\"\"]", "\xEF\xBB\xBF[]", "[]\xEF\xBB\xBF", "{\"a\":[{\"b\":{}}]}", "[1]x",
      "NaN", "[1,2", "\"abc",
  };
  for (const char* text : texts) {
    const bool reader_accepts = !json::parse(text, nullptr, false).is_discarded();
    auto scanned = scan_document(text);
    EXPECT_EQ(scanned.has_value(), reader_accepts) << "input: " << text;
    if (!scanned) {
      EXPECT_EQ(scanned.error().rfind("[json.exception.", 0), 0u) << scanned.error();
    }
  }
  const std::string long_number(400, '9');
  EXPECT_EQ(scan_document(long_number).has_value(), !json::parse(long_number, nullptr, false).is_discarded());
  // Except that a NUL byte does not end the text (the reader would stop there).
  using namespace std::string_literals;
  // The s suffix keeps the length, so the NUL bytes inside the literals reach the scanner.
  for (const std::string& text : {R"({"workspace":{"id":"w"}})"s + '\0' + "junk", "{}"s + '\0', "[\"a\0\"]"s})
    EXPECT_FALSE(scan_document(text)) << testing::PrintToString(text);
}

TEST(ScanDocument, AgreesWithTheReaderOnRandomlyDamagedDocuments) {
  const std::string base =
      R"({"workspace":{"id":"w-1","name":"Dom \u00e9 😀"},"updatedAt":"2026-02-03T04:05:06.789Z",)"
      R"("accounts":[{"id":1,"balance":-12.5e3,"tags":["a","b\n"],"ok":true,"x":null}],"n":[0,1.25,-3]})";
  std::mt19937 random(7);
  // JSON punctuation, number characters, letters of the literals, stray UTF-8 bytes and a control
  // character. NUL is left out because there the scanner and the reader differ.
  const std::string alphabet = "{}[],:\"\\ -+.0123456789eEtrufalsn\x80\xC3\xA9\x01u";
  for (int round = 0; round < 5000; ++round) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]);
      }
    }
    const json reader = json::parse(text, nullptr, false);
    auto scanned = scan_document(text);
    ASSERT_EQ(scanned.has_value(), !reader.is_discarded()) << "input: " << text;
    if (!scanned) continue;
    std::optional<std::string> expected_id;
    // The reader value is const, and operator[] on a const object needs the key to exist, so each
    // contains check must come before the access.
    if (reader.is_object() && reader.contains("workspace") && reader["workspace"].is_object() &&
        reader["workspace"].contains("id") && reader["workspace"]["id"].is_string()) {
      expected_id = reader["workspace"]["id"].get<std::string>();
    }
    EXPECT_EQ(scanned->workspace_id, expected_id) << text;
  }
}

TEST(ScanDocument, HandlesVeryDeepNestingWithoutRecursion) {
  // At this depth a scanner that used a stack frame per level would risk running out of stack.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_TRUE(scan_document(deep));
  const std::string unbalanced = std::string(200000, '[') + std::string(199999, ']');
  EXPECT_FALSE(scan_document(unbalanced));
}
