/*
 * Covers what the widget shows and when it asks again: the fallback language taken from the
 * environment, the time of the next reload, and the entries that FireProgressProvider hands out.
 * The provider gets its clock and its snapshot reader as functions, so its test fixes the time,
 * swaps the snapshot between requests and counts the reads. The reload test converts wall-clock
 * times to instants and back, which makes its expectations readable across clock changes.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include "texts.hpp"
#include "timeline.hpp"
#include "widget_test_support.hpp"

namespace tallowmere::extension {
namespace {

TEST(FallbackLanguage, FirstPreferredLanguageOnly) {
  struct Case {
    std::optional<std::string> language, lc_all, lc_messages, lang;
    const char* expected;
  };
  // Only the first preference counts: "es:pl" gives English although Polish is supported, and
  // pt_BR in LANGUAGE gives English instead of moving on to the Polish LANG. LC_ALL and
  // LC_MESSAGES each win over LANG.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "de_AT.UTF-8", "de"},
      {"pt_BR", std::nullopt, std::nullopt, "pl_PL.UTF-8", "en"},
      {"es:pl", std::nullopt, std::nullopt, std::nullopt, "en"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "en"},
      {std::nullopt, "fr_CA.UTF-8", std::nullopt, "de_DE.UTF-8", "fr"},
      {std::nullopt, std::nullopt, "pl_PL.UTF-8", "en_GB.UTF-8", "pl"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    env.set("LANGUAGE", c.language);
    env.set("LC_ALL", c.lc_all);
    env.set("LC_MESSAGES", c.lc_messages);
    env.set("LANG", c.lang);
    EXPECT_EQ(FallbackText::language(), c.expected)
        << c.language.value_or("-") << ' ' << c.lc_all.value_or("-") << ' ' << c.lang.value_or("-");
  }
  testing::ScopedEnv env;
  env.set("LANGUAGE", "de_AT");
  EXPECT_EQ(FallbackText::openResults(), "Öffne Brannoway, um deine Ergebnisse zu aktualisieren.");
}

// The local wall-clock time of `instant` in `zone`, as "YYYY-MM-DD HH:MM".
std::string wallClock(Instant instant, GTimeZone* zone) {
  GDateTime* utc = g_date_time_new_from_unix_utc(instant.time_since_epoch().count());
  GDateTime* local = g_date_time_to_timezone(utc, zone);
  char* text = g_date_time_format(local, "%Y-%m-%d %H:%M");
  // Copied before g_free releases GLib's buffer.
  std::string out = text;
  g_free(text);
  g_date_time_unref(local);
  g_date_time_unref(utc);
  return out;
}

// Reads the fields as local time in the zone, with zero seconds. They must form a valid date,
// since g_date_time_new answers null otherwise.
Instant fromWallClock(GTimeZone* zone, int y, int mo, int d, int h, int mi) {
  GDateTime* local = g_date_time_new(zone, y, mo, d, h, mi, 0);
  Instant out{std::chrono::seconds{g_date_time_to_unix(local)}};
  g_date_time_unref(local);
  return out;
}

TEST(TimelineReload, SixCalendarHoursLater) {
  GTimeZone* warsaw = g_time_zone_new_identifier("Europe/Warsaw");
  // Null means that the system does not know the zone; without this stop the cases below could not
  // be computed.
  ASSERT_NE(warsaw, nullptr);
  GTimeZone* utc = g_time_zone_new_utc();
  struct Case {
    GTimeZone* zone;
    int y, mo, d, h, mi;
    const char* expected;
  };
  // The six hours are elapsed time, so the wall clock shifts with the offset. In March, 22:30 in
  // Warsaw is 21:30Z, and six hours later 03:30Z reads 05:30 in summer time. In October, 22:30 is
  // 20:30Z, and 02:30Z reads 03:30 in winter time.
  const Case cases[] = {
      {utc, 2026, 11, 11, 22, 30, "2026-11-12 04:30"},
      {warsaw, 2026, 11, 11, 22, 30, "2026-11-12 04:30"},
      // The clocks go forward in the night to 28 March 2027.
      {warsaw, 2027, 3, 27, 22, 30, "2027-03-28 05:30"},
      {warsaw, 2027, 10, 30, 22, 30, "2027-10-31 03:30"},
  };
  for (const auto& c : cases) {
    Instant now = fromWallClock(c.zone, c.y, c.mo, c.d, c.h, c.mi);
    EXPECT_EQ(wallClock(reloadDate(now, c.zone), c.zone), c.expected);
  }
  // Beyond what the calendar can hold: now plus 21,600 seconds.
  Instant far{std::chrono::seconds{253'402'290'000}};  // 9999-12-31T22:20:00Z
  // The start lies 10,800 seconds before the year 10000, so six hours more would pass the last
  // year a GDateTime can hold. The answer must then come from plain addition on the seconds.
  EXPECT_EQ(reloadDate(far, utc), far + std::chrono::seconds{21'600});
  g_time_zone_unref(warsaw);
  g_time_zone_unref(utc);
}

TEST(FireProgressProviderTest, SampleOnlyForPlaceholdersAndPreviews) {
  const Instant now = *parseInstant("2026-11-11T22:30:00Z");
  std::optional<WidgetSnapshot> file;
  int reads = 0;
  // Both functions capture by reference, so assigning file later changes what the provider reads
  // next.
  FireProgressProvider provider([&] { return now; },
                                [&] {
                                  ++reads;
                                  return file;
                                });

  FireProgressEntry placeholder = provider.placeholder({});
  EXPECT_EQ(placeholder.date, now);
  ASSERT_TRUE(placeholder.snapshot);
  EXPECT_EQ(placeholder.snapshot->workspaceName, "Nasz dom");
  EXPECT_EQ(placeholder.snapshot->fire->percentText, "61%");
  EXPECT_EQ(placeholder.snapshot->periods->rows.size(), 5u);

  std::optional<FireProgressEntry> preview, placed;
  provider.getSnapshot({Family::Small, true}, [&](FireProgressEntry e) { preview = e; });
  provider.getSnapshot({Family::Medium, false}, [&](FireProgressEntry e) { placed = e; });
  // The callbacks must have run before getSnapshot returned, as nothing here waits for them.
  ASSERT_TRUE(preview && placed);
  EXPECT_EQ(preview->snapshot, placeholder.snapshot);
  // Without a file, a widget that is not a preview gets an entry with no snapshot, never the
  // sample.
  EXPECT_FALSE(placed->snapshot);

  std::optional<Timeline> timeline;
  provider.getTimeline({}, [&](Timeline t) { timeline = t; });
  ASSERT_TRUE(timeline);
  ASSERT_EQ(timeline->entries.size(), 1u);
  EXPECT_EQ(timeline->entries[0].date, now);
  EXPECT_FALSE(timeline->entries[0].snapshot);
  EXPECT_EQ(timeline->reloadAfter, now + std::chrono::hours{6});

  // Every request reads the file again.
  file = decoder().decode(testing::polishSnapshot().dump());
  provider.getTimeline({}, [&](Timeline t) { timeline = t; });
  provider.getSnapshot({Family::Small, true}, [&](FireProgressEntry e) { preview = e; });
  EXPECT_EQ(timeline->entries[0].snapshot, file);
  // Once a file can be read, a preview shows it in place of the sample.
  EXPECT_EQ(preview->snapshot, file);
  // Three snapshot requests and two timelines make five reads, which leaves none for the
  // placeholder.
  EXPECT_EQ(reads, 5);
}

}  // namespace
}  // namespace tallowmere::extension
