/*
 * Checks snapshot reading from single instant texts up to the file in the widget container. The
 * decoding tests mostly take polishSnapshot(), alter its JSON and see whether decoder() still
 * answers a snapshot; one of them follows the result on into both views. The store tests change
 * what lies on disk between calls of WidgetStore::loadSnapshot and expect each call to reflect the
 * present state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "common/paths.hpp"
#include "snapshot.hpp"
#include "views.hpp"
#include "widget_test_support.hpp"

namespace tallowmere::extension {
namespace {

using Json = nlohmann::json;
using namespace std::chrono;
using testing::polishSnapshot;

// For valid literals only, as the parsed result is dereferenced directly.
Instant at(const char* text) { return *parseInstant(text); }

// Goes through JSON text instead of handing over the tree, so the decoder's parsing step is
// covered as well.
std::optional<WidgetSnapshot> decode(const Json& value) { return decoder().decode(value.dump()); }

TEST(WidgetSnapshotDecoding, InstantsTakeWholeSecondsWithZOrAnOffset) {
  struct Case {
    const char* text;
    std::optional<const char*> utc;
  };
  // Offsets are taken off to reach UTC: 00:30 at -01:30 becomes 02:00Z, and 09:00 at +02:00
  // becomes 07:00Z. The refused texts have fractional seconds, no zone, a blank instead of the T,
  // an offset without a colon, 29 February in a year that is not a leap year, and hour 24.
  const Case cases[] = {
      {"2026-11-11T09:00:00Z", "2026-11-11T09:00:00Z"},
      {"2026-11-11T09:00:00+02:00", "2026-11-11T07:00:00Z"},
      {"2026-11-11T00:30:00-01:30", "2026-11-11T02:00:00Z"},
      {"2026-11-11T09:00:00.000Z", std::nullopt},
      {"2026-11-11T09:00:00", std::nullopt},
      {"2026-11-11 09:00:00Z", std::nullopt},
      {"2026-11-11T09:00:00+0200", std::nullopt},
      {"2026-02-29T09:00:00Z", std::nullopt},
      {"2026-11-11T24:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parseInstant(c.text);
    // Once both sides agree on having a value, c.utc can be dereferenced below whenever parsed is
    // set.
    ASSERT_EQ(parsed.has_value(), c.utc.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(formatInstant(*parsed), *c.utc) << c.text;
    }
  }
}

TEST(WidgetSnapshotDecoding, ReadsTheDesktopProgramsFile) {
  auto s = decode(polishSnapshot());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->version, 1);
  EXPECT_EQ(s->generatedAt, at("2026-11-11T09:00:00Z"));
  EXPECT_EQ(s->locale, "pl");
  EXPECT_EQ(s->workspaceName, "Nasz dom");
  ASSERT_TRUE(s->fire);
  EXPECT_EQ(s->fire->percent, 61);
  EXPECT_EQ(s->fire->dateShort, "wrz 2041");
  EXPECT_EQ(s->labels.asOf, "stan na {date}");
  ASSERT_TRUE(s->periods);
  // Stops the test before the row indexes below could run past the end.
  ASSERT_EQ(s->periods->rows.size(), 3u);
  EXPECT_EQ(s->periods->rows[0].valueText, "−1 028,76 zł");
  EXPECT_EQ(s->periods->rows[2].tone, 1);
  // Encoding gives the same keys back, and they decode to the same snapshot.
  EXPECT_EQ(decode(encode(*s)), s);
}

TEST(WidgetSnapshotDecoding, AcceptsWhatTheFormatAllows) {
  // Each entry changes the sample in a way that must stay readable. Texts such as remaining or
  // valueText may be null or absent, whereas the labels and workspaceName in the next test may
  // not.
  const std::pair<const char*, std::function<void(Json&)>> cases[] = {
      {"an offset instead of Z", [](Json& j) { j["generatedAt"] = "2026-11-11T11:00:00+02:00"; }},
      {"version 2", [](Json& j) { j["version"] = 2; }},
      {"extra keys everywhere",
       [](Json& j) {
         j["theme"] = "x";
         j["fire"]["ring"] = {1, 2};
         j["labels"]["extra"] = 3;
         j["periods"]["rows"][0]["note"] = nullptr;
         j["periods"]["extra"] = {{"a", 1}};
       }},
      {"null optional texts",
       [](Json& j) {
         for (const char* k : {"dateShort", "dateLong", "remaining", "capitalText", "targetText"}) j["fire"][k] = nullptr;
         j["periods"]["rows"][0]["valueText"] = nullptr;
       }},
      {"absent optional texts",
       [](Json& j) {
         for (const char* k : {"dateShort", "dateLong", "remaining", "capitalText", "targetText"}) j["fire"].erase(k);
         j["periods"]["rows"][0].erase("percentText");
       }},
      {"empty rows", [](Json& j) { j["periods"]["rows"] = Json::array(); }},
  };
  for (const auto& [name, change] : cases) {
    // A fresh copy for each case keeps one change from carrying over into the next.
    Json j = polishSnapshot();
    change(j);
    EXPECT_TRUE(decode(j)) << name;
  }
  Json two = polishSnapshot();
  two["version"] = 2;
  two["extra"] = true;
  auto s = decode(two);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->version, 2);
  auto one = decode(polishSnapshot());
  // The version is a real difference between the two snapshots, so it is levelled first; what the
  // comparison then tests is that the unknown key left no trace.
  s->version = 1;
  EXPECT_EQ(s, one);  // the extra key changed nothing
  two["generatedAt"] = "2026-11-11T11:00:00+02:00";
  EXPECT_EQ(decode(two)->generatedAt, at("2026-11-11T09:00:00Z"));
}

TEST(WidgetSnapshotDecoding, AnyFaultMakesTheWholeFileUnreadable) {
  // One fault anywhere gives no snapshot at all, even if it sits in a single row. For optional
  // texts the type decides: remaining may be null, but the number 14 is refused.
  const std::pair<const char*, std::function<void(Json&)>> cases[] = {
      {"milliseconds", [](Json& j) { j["generatedAt"] = "2026-11-11T09:00:00.000Z"; }},
      {"no labels", [](Json& j) { j.erase("labels"); }},
      {"a label missing", [](Json& j) { j["labels"].erase("asOf"); }},
      {"a null label", [](Json& j) { j["labels"]["reached"] = nullptr; }},
      {"a required key null", [](Json& j) { j["workspaceName"] = nullptr; }},
      {"no version", [](Json& j) { j.erase("version"); }},
      {"a fractional version", [](Json& j) { j["version"] = 1.5; }},
      {"percent as text", [](Json& j) { j["fire"]["percent"] = "61"; }},
      {"a wrong-typed optional text", [](Json& j) { j["fire"]["remaining"] = 14; }},
      {"a wrong-typed row text", [](Json& j) { j["periods"]["rows"][1]["valueText"] = false; }},
      {"a row without tone", [](Json& j) { j["periods"]["rows"][0].erase("tone"); }},
      {"rows not an array", [](Json& j) { j["periods"]["rows"] = Json::object(); }},
      {"fire not an object", [](Json& j) { j["fire"] = "ready"; }},
      {"not an object", [](Json& j) { j = Json::array({j}); }},
  };
  for (const auto& [name, change] : cases) {
    Json j = polishSnapshot();
    change(j);
    EXPECT_FALSE(decode(j)) << name;
  }
  const std::string text = polishSnapshot().dump();
  EXPECT_FALSE(decoder().decode(""));
  // The text ends with the closing brace of the outer object, so dropping one character leaves a
  // truncated document.
  EXPECT_FALSE(decoder().decode(text.substr(0, text.size() - 1)));
  // The JSON reader would stop at a NUL byte and accept what came before.
  EXPECT_FALSE(decoder().decode(text + std::string(1, '\0') + "junk"));
}

// A null key and an absent key both end as an empty optional, and the snapshot itself still
// decodes. The views therefore have to cope with a readable file that has nothing to show, not
// only with a missing snapshot.
TEST(WidgetSnapshotDecoding, WithoutFireOrPeriodsBothWidgetsFallBack) {
  Json j = polishSnapshot();
  j["fire"] = nullptr;
  j.erase("periods");
  auto s = decode(j);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->fire);
  EXPECT_FALSE(s->periods);
  FireProgressEntry entry{s->generatedAt, s};
  for (Family family : {Family::Small, Family::Medium}) {
    EXPECT_EQ(fireView(entry, family, Scheme::Light, s->generatedAt, {}, "en").layout, FireView::Layout::Empty);
    EXPECT_TRUE(periodView(entry, family, Scheme::Light, {}, "en").fallback);
  }
}

class WidgetStoreTest : public testing::DataHome {
 protected:
  // Put together here independently of WidgetStore, so that comparing it with containerDirectory()
  // is a real check.
  std::filesystem::path container() const { return root / std::string(common::kAppGroupIdentifier); }
  std::filesystem::path file() const { return container() / "widget-snapshot.json"; }
};

TEST_F(WidgetStoreTest, ReadsTheContainerAfreshAndNeverCreatesIt) {
  EXPECT_EQ(WidgetStore::containerDirectory(), container().string());
  EXPECT_FALSE(WidgetStore::loadSnapshot());
  // Looked at after a load, because it is the reading that must not create the directory.
  EXPECT_FALSE(std::filesystem::exists(container()));

  write(file(), polishSnapshot().dump());
  auto first = WidgetStore::loadSnapshot();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->workspaceName, "Nasz dom");

  Json changed = polishSnapshot();
  changed["workspaceName"] = "Firma";
  write(file(), changed.dump());
  EXPECT_EQ(WidgetStore::loadSnapshot()->workspaceName, "Firma");

  // An empty file counts as no snapshot; the previous content must not be served in its place.
  write(file(), "");
  EXPECT_FALSE(WidgetStore::loadSnapshot());
  // The path has to be free before mkfifo below, which fails if anything exists there.
  std::filesystem::remove(file());
  EXPECT_FALSE(WidgetStore::loadSnapshot());
  // Something other than a file in its place is not waited on.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Nobody opens the FIFO for writing, so an ordinary blocking open for reading would hang here
  // instead of returning.
  EXPECT_FALSE(WidgetStore::loadSnapshot());
}

TEST_F(WidgetStoreTest, DataHomeMustBeAbsolute) {
  // A relative XDG_DATA_HOME is passed over in favour of .local/share under HOME. HOME is set to
  // the test's root so that the expected path does not depend on who runs the test.
  env.set("XDG_DATA_HOME", "relative/share");
  env.set("HOME", root.string());
  EXPECT_EQ(WidgetStore::containerDirectory(),
            (root / ".local/share" / std::string(common::kAppGroupIdentifier)).string());
}

}  // namespace
}  // namespace tallowmere::extension
