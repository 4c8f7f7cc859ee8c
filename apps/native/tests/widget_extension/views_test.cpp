/*
 * Turns edited copies of the Polish JSON snapshot into views and compares their texts, colours,
 * sizes and links. The edits are made before decoding, so a missing or odd field passes through
 * the decoder first. The fire and period helpers hold the date settings and language fixed; tests
 * that need other values call the view functions directly. Views without a snapshot are built from
 * an empty entry.
 */
#include <gtest/gtest.h>

#include "views.hpp"
#include "widget_test_support.hpp"

namespace tallowmere::extension {
namespace {

using Json = nlohmann::json;
using testing::polishSnapshot;

// In November Warsaw is one hour ahead of UTC, which the footer and badge tests rely on. The
// locale is the user's and serves when the snapshot's own cannot be read.
const DateSettings kWarsaw{"Europe/Warsaw", "pl_PL"};

// Each call starts from a freshly parsed snapshot, so edits do not carry over. If decoding fails,
// the expectation records the JSON and the caller goes on with a default snapshot.
WidgetSnapshot snapshotWith(const std::function<void(Json&)>& change) {
  Json j = polishSnapshot();
  change(j);
  auto s = decoder().decode(j.dump());
  EXPECT_TRUE(s) << j.dump();
  return s.value_or(WidgetSnapshot{});
}

// The entry keeps the time of generation; age moves just the current time passed to the view, so
// zero means a snapshot made this instant.
FireView fire(const WidgetSnapshot& s, Family family, std::chrono::seconds age = {}) {
  return fireView({s.generatedAt, s}, family, Scheme::Light, s.generatedAt + age, kWarsaw, "pl");
}

// Reached comes first, then beyond the horizon, then the date: 100 wins over the beyondHorizon
// status, 99 does not.
TEST(FireProgressView, CaptionPrecedence) {
  struct Case {
    double percent;
    const char* status;
    Family family;
    const char* caption;
  };
  const Case cases[] = {
      {100, "beyondHorizon", Family::Small, "🎉 Masz liczbę FIRE"},
      {120, "ready", Family::Medium, "🎉 Masz liczbę FIRE"},
      {99, "beyondHorizon", Family::Medium, "Poza horyzontem planu"},
      {61, "ready", Family::Small, "wrz 2041"},
      {61, "ready", Family::Medium, "wrzesień 2041"},
  };
  for (const auto& c : cases) {
    auto s = snapshotWith([&](Json& j) {
      j["fire"]["percent"] = c.percent;
      j["fire"]["status"] = c.status;
    });
    EXPECT_EQ(fire(s, c.family).caption, c.caption) << c.percent << ' ' << c.status;
  }
  // Without the short date the small caption is empty.
  auto noDate = snapshotWith([](Json& j) { j["fire"].erase("dateShort"); });
  FireView small = fire(noDate, Family::Small);
  EXPECT_EQ(small.caption, "");
  EXPECT_TRUE(small.ring);
}

// The progress is percent / 100 held between 0 and 1, so 120 gives 1.0 and -5 gives 0.0. The
// ring's text is percentText unchanged, not computed from the number.
TEST(FireProgressView, RingIsLimitedToEmptyAndFull) {
  const std::pair<double, double> cases[] = {{61, 0.61}, {120, 1.0}, {-5, 0.0}, {0, 0.0}, {100, 1.0}};
  for (auto [percent, progress] : cases) {
    auto s = snapshotWith([&](Json& j) {
      j["fire"]["percent"] = percent;
      j["fire"]["percentText"] = "as written";
    });
    FireView small = fire(s, Family::Small);
    ASSERT_TRUE(small.ring);
    EXPECT_DOUBLE_EQ(small.ring->progress, progress) << percent;
    EXPECT_EQ(small.ring->text, "as written");
  }
  FireView small = fire(snapshotWith([](Json&) {}), Family::Small);
  FireView medium = fire(snapshotWith([](Json&) {}), Family::Medium);
  EXPECT_EQ(small.ring->size, 70);
  // The line is 0.12 of the size: 0.12 * 70 = 8.4 here, 0.12 * 76 = 9.12 for medium.
  EXPECT_DOUBLE_EQ(small.ring->lineWidth, 8.4);
  EXPECT_EQ(medium.ring->size, 76);
  EXPECT_DOUBLE_EQ(medium.ring->lineWidth, 0.12 * 76);
}

TEST(FireProgressView, StalenessBadgeAfterThirtySixHours) {
  auto s = snapshotWith([](Json&) {});
  for (Family family : {Family::Small, Family::Medium}) {
    // 36 hours are 129,600 seconds, and the limit itself still shows no badge.
    EXPECT_EQ(fire(s, family, std::chrono::seconds{129'600}).header.trailing, std::nullopt);
    EXPECT_EQ(fire(s, family, std::chrono::seconds{129'601}).header.trailing, "stan na 11 lis");
  }
  // The day comes in the snapshot's language and order, in the local zone.
  auto late = snapshotWith([](Json& j) {
    j["locale"] = "de";
    j["generatedAt"] = "2026-11-11T23:30:00Z";
    j["labels"]["asOf"] = "Stand {date} ({date})";
  });
  // 23:30 UTC on the 11th is 00:30 on the 12th in Warsaw, so the zone decides the day. The badge
  // names the day of generation, not the current one 48 hours later.
  EXPECT_EQ(stalenessBadge(late, late.generatedAt + std::chrono::hours{48}, kWarsaw), "Stand 12. Nov. (12. Nov.)");
  EXPECT_EQ(stalenessBadge(late, late.generatedAt + std::chrono::hours{48}, {"UTC", "de"}),
            "Stand 11. Nov. (11. Nov.)");
}

TEST(FireProgressView, BadgeOfALocaleICUCannotReadFallsBackToTheUsers) {
  const auto age = std::chrono::hours{48};
  for (const char* bogus : {"abcdefghijkl", "ab(for ISO10646)", "a b c d e f g h i j k l", "", "x", "pl-", "-pl",
                            "pl--PL", "1234", "pl_PL.UTF-8", "und"}) {
    auto s = snapshotWith([&](Json& j) { j["locale"] = bogus; });
    // The label stays Polish; the date alone follows the locale. A name such as pl- would give
    // this same text if it were accepted, so the next check, where the date turns English, is the
    // one that proves it was refused.
    EXPECT_EQ(stalenessBadge(s, s.generatedAt + age, kWarsaw), "stan na 11 lis") << bogus;
    // Without a readable user locale either: English.
    EXPECT_EQ(stalenessBadge(s, s.generatedAt + age, {"UTC", "abcdefghijkl"}), "stan na Nov 11") << bogus;
    EXPECT_EQ(fire(s, Family::Medium, age).header.trailing, "stan na 11 lis") << bogus;
  }
  // Tags and POSIX names that are well formed keep their own order.
  for (const char* good : {"de", "de-AT", "de_DE", "DE"}) {
    auto s = snapshotWith([&](Json& j) { j["locale"] = good; });
    EXPECT_EQ(stalenessBadge(s, s.generatedAt + age, {"UTC", "pl"}), "stan na 11. Nov.") << good;
  }
}

TEST(FireProgressView, PlaceholdersAreReplacedInOnePass) {
  // A value holding another placeholder stays as written.
  auto s = snapshotWith([](Json& j) {
    j["fire"]["capitalText"] = "{target}";
    j["fire"]["targetText"] = "{capital}";
  });
  // Replacing one placeholder after the other would also fill in the inserted text: first "Kapitał
  // {target} z {target}", then "Kapitał {capital} z {capital}".
  EXPECT_EQ(fire(s, Family::Medium).capitalLine, "Kapitał {target} z {capital}");
  // A label repeating the placeholder many times with a long value.
  const std::string value(100, 'x');
  std::string label;
  // Each repetition is 10 bytes, a placeholder and a lone brace touching the next one. It becomes
  // 100 + 1 bytes in the result, 2,020,000 in all.
  for (int i = 0; i < 20'000; ++i) label += "{capital}{";
  auto many = snapshotWith([&](Json& j) {
    j["fire"]["capitalText"] = value;
    j["labels"]["capitalOf"] = label;
  });
  auto line = fire(many, Family::Medium).capitalLine;
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), 20'000 * (value.size() + 1));
  EXPECT_EQ(line->substr(0, 102), value + "{" + value.substr(0, 1));
  // The first brace starts no known placeholder and is copied, {date} becomes 11, and the cut-off
  // {dat stays. An empty name matches nowhere.
  EXPECT_EQ(replacePlaceholders("{{date}}{dat", {{"{date}", "11"}, {"", "never"}}), "{11}{dat");
}

TEST(FireProgressView, MediumLinesShowOnlyWithTheirData) {
  FireView full = fire(snapshotWith([](Json&) {}), Family::Medium);
  EXPECT_EQ(full.layout, FireView::Layout::Medium);
  EXPECT_EQ(full.header.title, "Postęp do FIRE · Nasz dom");
  EXPECT_EQ(full.captionTitle, "Data FIRE");
  EXPECT_EQ(full.capitalLine, "Kapitał 1,57 mln zł z 2,57 mln zł");
  EXPECT_EQ(full.remaining, "za 14 lat 10 mies.");

  // Null and absent count the same, and one missing amount removes the whole line.
  EXPECT_EQ(fire(snapshotWith([](Json& j) { j["fire"]["targetText"] = nullptr; }), Family::Medium).capitalLine,
            std::nullopt);
  EXPECT_EQ(fire(snapshotWith([](Json& j) { j["fire"].erase("capitalText"); }), Family::Medium).capitalLine,
            std::nullopt);
  // The snapshot still carries the remaining time; reaching 100 percent is what hides it.
  FireView reached = fire(snapshotWith([](Json& j) { j["fire"]["percent"] = 100; }), Family::Medium);
  EXPECT_EQ(reached.remaining, std::nullopt);
  EXPECT_EQ(reached.capitalLine, "Kapitał 1,57 mln zł z 2,57 mln zł");
}

TEST(FireProgressView, UnconfiguredAndFallback) {
  auto s = snapshotWith([](Json& j) {
    j["fire"] = {{"status", "unconfigured"}, {"percent", 0}, {"percentText", ""}};
  });
  for (Family family : {Family::Small, Family::Medium}) {
    FireView v = fire(s, family);
    ASSERT_TRUE(v.setUp);
    EXPECT_EQ(v.setUp->message, "Ustaw cel FIRE, a pokażemy, ile Ci brakuje.");
    EXPECT_EQ(v.setUp->action, "Ustaw →");
    EXPECT_FALSE(v.ring);
    EXPECT_EQ(v.link, "tallowmere://widget/fire");
  }
  // With no snapshot there are no labels, so the texts follow the last argument: German, although
  // the date settings name a Polish locale.
  FireView empty = fireView({}, Family::Medium, Scheme::Dark, {}, kWarsaw, "de");
  EXPECT_EQ(empty.layout, FireView::Layout::Empty);
  EXPECT_EQ(empty.header.title, "Bis FIRE");
  EXPECT_EQ(empty.header.trailing, std::nullopt);
  EXPECT_EQ(empty.message, "Öffne Brannoway, um deinen FIRE-Fortschritt zu sehen.");
  EXPECT_EQ(empty.link, "tallowmere://widget/fire");
  EXPECT_EQ(empty.palette.background, (Rgb{0x12, 0x1F, 0x2F}));
}

PeriodView period(const WidgetSnapshot& s, Family family, Scheme scheme = Scheme::Light) {
  return periodView({s.generatedAt, s}, family, scheme, kWarsaw, "pl");
}

TEST(PeriodResultsView, SmallShowsTheFirstRowAndMediumAll) {
  auto s = snapshotWith([](Json&) {});
  PeriodView small = period(s, Family::Small);
  EXPECT_FALSE(small.fallback);
  EXPECT_EQ(small.header.title, "Dziś");
  EXPECT_EQ(small.header.trailing, "PLN");
  ASSERT_EQ(small.rows.size(), 1u);
  // The first row's label has moved into the header, so the row itself carries none.
  EXPECT_EQ(small.rows[0].label, std::nullopt);
  EXPECT_EQ(small.rows[0].value, "−1 028,76 zł");
  EXPECT_EQ(small.rows[0].percent, "−1,57%");
  EXPECT_EQ(small.rows[0].colour, systemRed(Scheme::Light));
  // The snapshot was made at 09:00 UTC, which is 10:00 in Warsaw.
  EXPECT_EQ(small.footer, "2026-11-11 · 10:00");
  EXPECT_EQ(small.link, "tallowmere://widget/dashboard");

  PeriodView medium = period(s, Family::Medium, Scheme::Dark);
  EXPECT_EQ(medium.header.title, "Wynik w okresach");
  EXPECT_EQ(medium.header.trailing, "PLN");
  ASSERT_EQ(medium.rows.size(), 3u);
  EXPECT_EQ(medium.rows[1].label, "Wczoraj");
  EXPECT_EQ(medium.rows[0].colour, systemRed(Scheme::Dark));
  EXPECT_EQ(medium.rows[1].colour, Theme::ink(Scheme::Dark));
  EXPECT_EQ(medium.rows[2].colour, systemGreen(Scheme::Dark));
  EXPECT_EQ(medium.footer, small.footer);
}

TEST(PeriodResultsView, MissingTextsAndRows) {
  auto s = snapshotWith([](Json& j) {
    j["periods"]["rows"][0]["valueText"] = nullptr;  // amounts hidden
    j["periods"]["rows"][1].erase("percentText");
    // Any positive tone gives green, not just 1, as the last colour check of this view shows.
    j["periods"]["rows"][2]["tone"] = 0.5;
  });
  PeriodView medium = period(s, Family::Medium);
  EXPECT_EQ(medium.rows[0].value, std::nullopt);
  EXPECT_EQ(medium.rows[0].percent, "−1,57%");
  EXPECT_EQ(medium.rows[1].value, "0,00 zł");
  // A missing percentage is shown as a dash, whereas a missing amount leaves no value.
  EXPECT_EQ(medium.rows[1].percent, "—");
  EXPECT_EQ(medium.rows[2].colour, systemGreen(Scheme::Light));

  auto none = snapshotWith([](Json& j) { j["periods"]["rows"] = Json::array(); });
  PeriodView small = period(none, Family::Small);
  // Without a first row there is no label for the header, so the title of the whole block steps
  // in.
  EXPECT_EQ(small.header.title, "Wynik w okresach");
  EXPECT_TRUE(small.rows.empty());
  EXPECT_EQ(small.footer, "2026-11-11 · 10:00");

  PeriodView fallback = periodView({}, Family::Small, Scheme::Light, kWarsaw, "fr");
  EXPECT_TRUE(fallback.fallback);
  EXPECT_EQ(fallback.header.title, "Résultats par période");
  EXPECT_EQ(fallback.header.trailing, std::nullopt);
  EXPECT_EQ(fallback.message, "Ouvre Brannoway pour actualiser tes résultats.");
}

}  // namespace
}  // namespace tallowmere::extension
