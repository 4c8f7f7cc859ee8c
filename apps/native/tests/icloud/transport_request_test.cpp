// The request record, the zone it addresses, time-zone names, the vault
// document's time zone and the answer frame's size limit.
#include <gtest/gtest.h>
#include <unicode/ucal.h>
#include <unicode/uenum.h>

#include <string>

#include "common/json.hpp"
#include "icloud/crypto_bridge.hpp"
#include "icloud/request.hpp"
#include "icloud/time_zones.hpp"
#include "icloud/transport_bridge.hpp"

namespace tallowmere::icloud {
namespace {

using common::Json;

// Takes a view and not a C string, so a text with a NUL byte inside reaches the decoder at its
// full length.
std::expected<VaultNativeRequest, JsonDecodingError> decode(std::string_view text) {
  return VaultNativeRequest::decode(text);
}

// The minimal request shows what absent keys become: empty optionals, and false for shared. The
// full one shows that null for shared counts as absent and that unknown members are passed over.
TEST(RequestRecord, DecodesTheKeysItKnows) {
  auto minimal = decode(R"({"version":1,"operation":"status"})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->operation, "status");
  EXPECT_FALSE(minimal->id || minimal->zone || minimal->revision || minimal->plaintext || minimal->nativeUserID);
  EXPECT_FALSE(minimal->shared);

  auto full = decode(R"({"version":1,"operation":"cryptoSeal","id":"A1B2C3D4-E5F6-4789-8ABC-DEF012345678",
      "shared":null,"keyId":"not read","plaintext":"YWJj","revision":9007199254740993,"epoch":-4,
      "recoveryCode":"TVRC1.abc","_nativeUserID":"5d1b8a0c-7e3f-4a29-9b6d-0c1e2f3a4b5c","extra":[1,2]})");
  ASSERT_TRUE(full);
  // The ID was sent in upper case; lower() gives the one spelling that can be compared.
  EXPECT_EQ(full->id->lower(), "a1b2c3d4-e5f6-4789-8abc-def012345678");
  EXPECT_FALSE(full->shared);
  EXPECT_FALSE(full->keyID);  // the misspelt key is ignored
  // "YWJj" is already decoded to "abc" in the record, unlike the ciphertext, which is left as
  // text.
  EXPECT_EQ(full->plaintext, "abc");
  // 9007199254740993 is 2^53 + 1. A reader that went through double would give 9007199254740992,
  // so this shows that integers are read as integers.
  EXPECT_EQ(full->revision, 9007199254740993);
  EXPECT_EQ(full->epoch, -4);
  EXPECT_EQ(full->recoveryCode->view(), "TVRC1.abc");
}

TEST(RequestRecord, RefusesValuesOfTheWrongKind) {
  // Each text breaks one rule. Some are close calls: 1.0 is not taken as the integer 1,
  // 9223372036854775808 is one more than a signed 64-bit integer holds, and the id lacks just its
  // first hyphen. Base64 is strict too: a line break, the "-" of the URL alphabet and missing
  // padding ("YWJ") are all refused.
  const char* refused[] = {
      R"({"version":"1","operation":"status"})",
      R"({"operation":"status"})",
      R"({"version":1})",
      R"({"version":1.0,"operation":"status"})",
      R"({"version":9223372036854775808,"operation":"status"})",
      R"({"version":1,"operation":"status","shared":"true"})",
      R"({"version":1,"operation":"status","id":"a1b2c3d4e5f64789-8abc-def012345678"})",
      R"({"version":1,"operation":"status","keyID":7})",
      R"({"version":1,"operation":"status","plaintext":"YWJj\n"})",
      R"({"version":1,"operation":"status","plaintext":"YW-j"})",
      R"({"version":1,"operation":"status","publicKey":"YWJ"})",
      R"({"version":1,"operation":"status","zone":5})",
      R"([{"version":1,"operation":"status"}])",
      "",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decode(text));
  }
  // A NUL byte would end the text early for the JSON reader.
  EXPECT_FALSE(decode(std::string_view(R"({"version":1,"operation":"status"})" "\0junk", 39)));
  // The ciphertext stays text: it is decoded by the operation that uses it.
  auto kept = decode(R"({"version":1,"operation":"cryptoOpen","ciphertext":"not base64!"})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->ciphertext, "not base64!");
}

// The request reader takes exactly the JSON texts the program's JSON reader
// takes, also for members it does not look at.
TEST(RequestRecord, ReadsJsonAsTheJsonReaderDoes) {
  // Good and bad values are mixed and none is marked, as the JSON reader decides. Among the bad
  // strings are a lone surrogate, a cut UTF-8 sequence, a surrogate written as UTF-8 (ed a0 80), a
  // code point above U+10FFFF (f4 90 80 80) and an overlong "/" (c0 af). The last two numbers lie
  // just outside the 64-bit integer ranges: 2^64, and one below -2^63.
  const std::string values[] = {
      R"("plain")", R"("esc\"aped\\\/\b\f\n\r\t")", R"("\u00e9\u20ac\ud83d\ude00")", "\"\xc3\xa9\xe2\x82\xac\"",
      R"("\ud83d")", R"("\ude00x")", R"("\u12")", R"("\x")", "\"\xc3\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
      "\"\xc0\xaf\"", "\"tab\there\"", "0", "-0", "12", "01", "-", "1.", "1.5", ".5", "1e5", "1E+5", "1e", "-1.5e-7",
      "true", "false", "null", "nul", "True", "[]", "[1,]", "[1 2]", "{}", R"({"a":})", R"({"a" 1})", R"({"a":1,})",
      R"({1:2})", R"([[[[{"deep":[{}]}]]]])", "[" + std::string(1000, '[') + std::string(1000, ']') + "]",
      // Numbers whose double overflows are refused; underflow is zero.
      "1e400", "-1e400", "1E+309", "1.7976931348623157e308", "1.7976931348623159e308", "1e-400", "0e99999",
      "1" + std::string(400, '0'), "1" + std::string(298, '0'), "1" + std::string(308, '0') + ".5",
      "18446744073709551616", "-9223372036854775809",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value.substr(0, 40));
    // The value sits in a member the record does not know, beside a valid version and operation.
    // Any refusal is then about the JSON and not about the request's own rules.
    const std::string text = R"({"version":1,"operation":"status","other":)" + value + "}";
    // Compares the two readers with each other and not with a fixed answer, so a value can be
    // added to the list without working out whether it is valid.
    EXPECT_EQ(decode(text).has_value(), Json::accept(text));
  }
  // Blanks and a byte-order mark around the text; anything after it.
  for (const std::string text : {std::string(" \t\r\n{\"version\":1,\"operation\":\"status\"} \n"),
                                 std::string("\xEF\xBB\xBF{\"version\":1,\"operation\":\"status\"}"),
                                 std::string(R"({"version":1,"operation":"status"}{})"),
                                 std::string(R"({"version":1,"operation":"status"} x)")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode(text).has_value(), Json::accept(text));
  }
  // Escaped key names are the same keys; the last of repeated keys counts.
  auto escaped = decode(R"({"version":1,"oper\u0061tion":"status","zone":"a","zone":"b\u00e9"})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->operation, "status");
  EXPECT_EQ(escaped->zone, "b\xc3\xa9");
  // Nesting far deeper than any stack frame could take.
  const std::string deep = R"({"version":1,"operation":"status","x":)" + std::string(200000, '[') +
                           std::string(200000, ']') + "}";
  // The 200000 nested arrays are in a member that is not read, but they still have to be checked
  // and skipped. A reader that called itself once per level could run out of stack and end the
  // whole test program.
  EXPECT_TRUE(decode(deep));
}

// A case without an expected zone must give invalidRequest. For a zone that is not shared the
// owner is kCurrentUserOwnerName whatever the request says; a shared zone needs an owner that is
// present, not empty and shorter than 256 bytes.
TEST(RequestRecord, ZoneIDTakesVaultZonesOnly) {
  // The prefix "TallowmereVault-" has 16 characters and the UUID 36, together 52. That is why the
  // last case pads with 256 - 52 = 204 characters to reach exactly 256.
  const std::string uuid = "A1B2C3D4-E5F6-4789-8ABC-DEF012345678";
  struct Case {
    const char* name;
    Json fields;
    std::optional<ZoneID> zone;
  };
  const Case cases[] = {
      {"upper-case UUID keeps its case", {{"zone", "TallowmereVault-" + uuid}},
       ZoneID{"TallowmereVault-" + uuid, std::string(kCurrentUserOwnerName)}},
      {"an owner of a zone that is not shared is not read",
       {{"zone", "TallowmereVault-" + uuid}, {"owner", "someone"}},
       ZoneID{"TallowmereVault-" + uuid, std::string(kCurrentUserOwnerName)}},
      {"shared zone of its owner", {{"zone", "TallowmereVault-" + uuid}, {"shared", true}, {"owner", "_abc"}},
       ZoneID{"TallowmereVault-" + uuid, "_abc"}},
      {"shared zone without owner", {{"zone", "TallowmereVault-" + uuid}, {"shared", true}}, std::nullopt},
      {"shared zone with an empty owner", {{"zone", "TallowmereVault-" + uuid}, {"shared", true}, {"owner", ""}},
       std::nullopt},
      {"owner of 256 bytes",
       {{"zone", "TallowmereVault-" + uuid}, {"shared", true}, {"owner", std::string(256, 'o')}}, std::nullopt},
      {"no zone", Json::object(), std::nullopt},
      {"prefix and no UUID", {{"zone", "TallowmereVault-vault"}}, std::nullopt},
      {"other prefix", {{"zone", "tallowmerevault-" + uuid}}, std::nullopt},
      {"zone of 256 bytes", {{"zone", "TallowmereVault-" + uuid + std::string(256 - 52, 'x')}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, so the fields are copied before the two members are added without which
    // decode would refuse the request.
    Json fields = c.fields;
    fields["version"] = 1;
    fields["operation"] = "read";
    auto request = decode(fields.dump());
    // Decoding must succeed even for the bad zones: the record takes any text as zone or owner,
    // and the rules are applied only when zoneID() is called.
    ASSERT_TRUE(request);
    auto zone = request->zoneID();
    if (c.zone) {
      ASSERT_TRUE(zone);
      EXPECT_EQ(*zone, *c.zone);
    } else {
      EXPECT_EQ(zone, std::unexpected(VaultSyncError::invalidRequest));
    }
  }
}

TEST(TimeZones, KnowsZonesAndLinksOfTheListOnly) {
  // A small list in the compact tzdata form. A Z line names a zone in its second field, an L line
  // gives the target and then the link name, an R line is a rule, and a line with no such letter
  // continues the zone above it.
  const auto names = TimeZoneNames::fromTzdataZi(
      "# version 2025b\n"
      "R P 1918 1919 - S 16 2s 0 -\n"
      "Z Europe/Warsaw 1:24 - LMT 1880\n"
      "1 P CE%sT\n"
      "L Europe/Warsaw Poland\n"
      "Z Etc/UTC 0 - UTC\n"
      "L Etc/UTC UTC\n");
  // Two zones and two links. The comment, the rule and the continuation line must add nothing to
  // the count.
  EXPECT_EQ(names.size(), 4u);
  for (const char* name : {"Europe/Warsaw", "Poland", "Etc/UTC", "UTC"}) EXPECT_TRUE(names.contains(name)) << name;
  // Rule names, the letters that start a line and the fields of a continuation line are not zones,
  // and names are compared with their case.
  for (const char* name : {"P", "R", "1", "europe/warsaw", "CE%sT"}) EXPECT_FALSE(names.contains(name)) << name;

  // The installed database: names, never files of the zoneinfo folder.
  EXPECT_TRUE(isKnownTimeZone("Europe/Warsaw"));
  EXPECT_TRUE(isKnownTimeZone("UTC"));
  // Most of these could be reached as paths below a zoneinfo folder: "Europe/../UTC" even resolves
  // to a real zone. They are refused because the name itself must stand in the list.
  for (const char* name : {"zone.tab", "tzdata.zi", "posixrules", "localtime", "right/UTC", "../zoneinfo/UTC",
                           "Europe/../UTC", "Mars/Olympus"}) {
    EXPECT_FALSE(isKnownTimeZone(name)) << name;
  }
}

// Every zone the web view offers for a workspace (its time-zone list is
// ICU's canonical location zones, plus "UTC") must be accepted.
TEST(TimeZones, KnowsEveryZoneTheWebViewOffers) {
  // ICU functions do nothing when handed a status that already holds a failure, so it must start
  // as U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  // The two null arguments are the region and the raw offset; leaving them out means that the
  // zones are not filtered by either.
  UEnumeration* zones = ucal_openTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  int count = 0;
  // A null result ends the loop. The check inside is an EXPECT, so one unknown zone neither hides
  // the others nor skips the close below.
  while (const char* zone = uenum_next(zones, nullptr, &status)) {
    ++count;
    EXPECT_TRUE(isKnownTimeZone(zone)) << zone;
  }
  // The caller owns the enumeration and has to close it.
  uenum_close(zones);
  // Guards against passing for nothing: with an empty or cut enumeration the loop would check few
  // zones or none and still succeed.
  EXPECT_GT(count, 300);
  EXPECT_TRUE(isKnownTimeZone("UTC"));
}

TEST(VaultDocumentTimeZone, ChecksOnlyTheWorkspaceTimeZone) {
  struct Case {
    const char* name;
    std::string document;
    const char* code;  // nullptr: accepted
  };
  // There are two kinds of refusal. A document that parses as an object or array but has no usable
  // workspace time zone gives INVALID_REQUEST; text that is not complete JSON, or is a lone
  // string, gives ICLOUD_OPERATION_FAILED. In "cut short" the zone has been read before the
  // missing brace is noticed, so finding a good zone must not end the reading early.
  const Case cases[] = {
      {"known zone", R"({"workspace":{"timezone":"Europe/Warsaw"}})", nullptr},
      {"rest of the document not looked at", R"({"workspace":{"id":5,"timezone":"UTC","x":{"timezone":1}},"a":[{}]})",
       nullptr},
      {"later copy of a key wins", R"({"workspace":{"timezone":"Mars/Olympus","timezone":"UTC"}})", nullptr},
      {"no time zone", R"({"workspace":{"name":"x"}})", "INVALID_REQUEST"},
      {"nested time zone only", R"({"workspace":{"inner":{"timezone":"UTC"}}})", "INVALID_REQUEST"},
      {"time zone not text", R"({"workspace":{"timezone":["UTC"]}})", "INVALID_REQUEST"},
      {"unknown zone", R"({"workspace":{"timezone":"Mars/Olympus"}})", "INVALID_REQUEST"},
      {"workspace not an object", R"({"workspace":[{"timezone":"UTC"}]})", "INVALID_REQUEST"},
      {"time zone at the top", R"({"timezone":"UTC","workspace":{}})", "INVALID_REQUEST"},
      {"array document", R"([{"workspace":{"timezone":"UTC"}}])", "INVALID_REQUEST"},
      {"not JSON", "workspace: UTC", "ICLOUD_OPERATION_FAILED"},
      {"cut short", R"({"workspace":{"timezone":"UTC"})", "ICLOUD_OPERATION_FAILED"},
      {"lone text", R"("UTC")", "ICLOUD_OPERATION_FAILED"},
      {"NUL after a document", std::string(R"({"workspace":{"timezone":"UTC"}})") + '\0', "ICLOUD_OPERATION_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = checkVaultDocumentTimeZone(c.document);
    if (c.code == nullptr) {
      // The message after << is evaluated only when the check fails, so error() is not called on a
      // result that holds no error.
      EXPECT_TRUE(checked) << checked.error();
    } else {
      // Must be an ASSERT, since the next line reads error(), which exists only after a refusal.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().code(), c.code);
    }
  }
}

TEST(AnswerFrame, FallsBackAboveTheAnswerLimit) {
  // {"ok":true,"result":{"plaintext":"..."}} is 36 bytes around the text.
  const std::size_t around = Json{{"ok", true}, {"result", {{"plaintext", ""}}}}.dump().size();
  // Builds an answer whose encoded size is exactly the given one: each "A" takes one byte and
  // needs no escape. The size must not be below the wrapper's own, or the unsigned subtraction
  // would wrap around.
  const auto answer = [&](std::size_t size) {
    return Json{{"ok", true}, {"result", {{"plaintext", std::string(size - around, 'A')}}}};
  };
  const std::size_t limit = VaultTransportBridge::maximumResponseBytes;
  // The limit counts the whole frame and is itself allowed; one byte more, in the next check,
  // replaces the complete answer with the fallback and does not shorten it.
  EXPECT_EQ(VaultTransportBridge::encode(answer(limit)).size(), limit);
  EXPECT_EQ(VaultTransportBridge::encode(answer(limit + 1)), VaultTransportBridge::fallbackAnswer);
  EXPECT_EQ(VaultTransportBridge::fallbackAnswer.size(), 48u);
  // Escapes as the general JSON writer writes them.
  const Json escapes = {
      {"ok", true},
      {"result", {{"a\"b", "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f é€😀"}, {"n", {1, -2, 2.5, nullptr, false}}}}};
  // Holds encode() to the same bytes as dump() for quotes, control characters, 0x7f, multi-byte
  // text and a nested list of mixed values, and in a key as well as in a value.
  EXPECT_EQ(VaultTransportBridge::encode(escapes), escapes.dump());
  // Text the JSON writer cannot write.
  EXPECT_EQ(VaultTransportBridge::encode(Json{{"ok", true}, {"result", {{"zone", "\xff"}}}}),
            VaultTransportBridge::fallbackAnswer);
}

}  // namespace
}  // namespace tallowmere::icloud
