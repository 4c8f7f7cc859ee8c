// What each widget shows, as plain data: texts, colours, which parts appear
// and how far the ring is filled. The drawing code only paints this.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <unicode/locid.h>

#include "snapshot.hpp"
#include "texts.hpp"
#include "timeline.hpp"

namespace tallowmere::extension {

inline constexpr std::string_view kFireDeepLink = "tallowmere://widget/fire";
inline constexpr std::string_view kDashboardDeepLink = "tallowmere://widget/dashboard";

// The widget kinds of the bundle, in order.
enum class WidgetKind { FireProgress, PeriodResults };
std::string_view kindName(WidgetKind kind);      // "FireProgressWidget", "PeriodResultsWidget"
std::string_view familyName(Family family);      // "small", "medium"
std::string_view schemeName(Scheme scheme);      // "light", "dark"

// Where dates are shown: the time zone (empty: the local zone) and the user's
// locale for the time of day (empty: LC_ALL, LC_TIME, then LANG).
struct DateSettings {
  std::string zone;
  std::string userLocale;
};

// The user's locale for the time style, e.g. "pl_PL" from "pl_PL.UTF-8".
std::string userLocale();
// Day and abbreviated month in the order of `locale` ("11 lis" in Polish).
std::string formatDayMonth(Instant instant, const std::string& locale, const DateSettings& settings);
// The time of day in the user's short time style.
std::string formatShortTime(Instant instant, const DateSettings& settings);

// A locale name as ICU reads it: a well-formed language tag or POSIX name
// ("pl", "de-AT", "pl_PL"); none for anything else.
std::optional<icu::Locale> parseLocale(std::string_view name);

// `text` with every placeholder key replaced by its value, in one pass from
// the left: a value is never searched for keys again.
struct Placeholder {
  std::string_view key;
  std::string_view value;
};
std::string replacePlaceholders(std::string_view text, std::initializer_list<Placeholder> placeholders);

struct Palette {
  Rgb background, accent, ink, muted, track, green, red;
  static Palette of(Scheme scheme);
  bool operator==(const Palette&) const = default;
};

struct HeaderView {
  std::string title;
  std::optional<std::string> trailing;  // the badge
  bool operator==(const HeaderView&) const = default;
};

struct RingView {
  double progress = 0;  // 0 to 1
  std::string text;     // in the centre; also the ring's accessible name
  double size = 0;
  double lineWidth = 0;
  bool accentPart = true;  // the arc is the widget's accent part (tinted where the host tints)
  bool operator==(const RingView&) const = default;
};

struct SetUpPromptView {
  std::string message;  // the label `unconfigured`
  std::string action;   // the label `setUp` followed by " →"
  bool operator==(const SetUpPromptView&) const = default;
};

struct FireView {
  enum class Layout { Small, Medium, Empty };
  Layout layout = Layout::Empty;
  Family family = Family::Small;
  Palette palette{};
  std::string link;
  HeaderView header;
  std::string message;                     // the fallback text (Empty)
  std::optional<SetUpPromptView> setUp;    // no FIRE goal yet
  std::optional<RingView> ring;
  std::string caption;                     // small caption or medium headline
  std::string captionTitle;                // medium: the label `fireDate`
  std::optional<std::string> capitalLine;  // medium
  bool capitalLineSensitive = true;        // redacted where the host hides private data
  std::optional<std::string> remaining;    // medium
  bool operator==(const FireView&) const = default;
};

struct PeriodRowView {
  std::string key;
  std::optional<std::string> label;  // medium only
  std::optional<std::string> value;
  bool valueSensitive = true;        // redacted where the host hides private data
  std::string percent;               // the percentage or "—"
  Rgb colour;
  bool operator==(const PeriodRowView&) const = default;
};

struct PeriodView {
  bool fallback = true;
  Family family = Family::Small;
  Palette palette{};
  std::string link;
  HeaderView header;
  std::string message;  // the fallback text
  std::vector<PeriodRowView> rows;
  std::string footer;
  bool operator==(const PeriodView&) const = default;
};

// The staleness badge: the label `asOf` with the generation day, once the
// snapshot is more than 36 hours old at `now`.
std::optional<std::string> stalenessBadge(const WidgetSnapshot& snapshot, Instant now, const DateSettings& settings);
// The first instant at which the badge shows.
Instant staleFrom(const WidgetSnapshot& snapshot);

// The small caption or the medium headline.
std::string fireHeadline(const WidgetSnapshot& snapshot, const FireProgress& fire, Family family);

FireView fireView(const FireProgressEntry& entry, Family family, Scheme scheme, Instant now,
                  const DateSettings& settings = {}, const std::string& language = FallbackText::language());
PeriodView periodView(const FireProgressEntry& entry, Family family, Scheme scheme, const DateSettings& settings = {},
                      const std::string& language = FallbackText::language());

}  // namespace tallowmere::extension
