#include "views.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tallowmere::extension {
namespace {

constexpr std::chrono::seconds kStaleAfter{129'600};  // 36 hours

icu::TimeZone* zone_of(const DateSettings& settings) {
  if (settings.zone.empty()) return icu::TimeZone::createDefault();
  return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(settings.zone));
}

UDate udate(Instant instant) { return static_cast<UDate>(instant.time_since_epoch().count()) * 1000.0; }

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::string_view kindName(WidgetKind kind) {
  return kind == WidgetKind::FireProgress ? "FireProgressWidget" : "PeriodResultsWidget";
}
std::string_view familyName(Family family) { return family == Family::Medium ? "medium" : "small"; }
std::string_view schemeName(Scheme scheme) { return scheme == Scheme::Dark ? "dark" : "light"; }

std::string userLocale() {
  std::string name;
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    name = env(var);
    if (!name.empty()) break;
  }
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en";
  return name;
}

std::string formatDayMonth(Instant instant, const std::string& locale, const DateSettings& settings) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc(locale.c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(loc, status));
  if (U_FAILURE(status)) return {};
  icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("dMMM"), status);
  if (U_FAILURE(status)) return {};
  icu::SimpleDateFormat format(pattern, loc, status);
  if (U_FAILURE(status)) return {};
  format.adoptTimeZone(zone_of(settings));
  icu::UnicodeString out;
  format.format(udate(instant), out);
  return utf8(out);
}

std::string formatShortTime(Instant instant, const DateSettings& settings) {
  std::string name = settings.userLocale.empty() ? userLocale() : settings.userLocale;
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale(name.c_str())));
  if (!format) return {};
  format->adoptTimeZone(zone_of(settings));
  icu::UnicodeString out;
  format->format(udate(instant), out);
  return utf8(out);
}

std::string replaceAll(std::string text, std::string_view key, std::string_view value) {
  if (key.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(key, pos)) != std::string::npos) {
    text.replace(pos, key.size(), value);
    pos += value.size();
  }
  return text;
}

Palette Palette::of(Scheme s) {
  return {Theme::background(s), Theme::accent(s), Theme::ink(s),  Theme::muted(s),
          Theme::track(s),      systemGreen(s),   systemRed(s)};
}

Instant staleFrom(const WidgetSnapshot& snapshot) { return snapshot.generatedAt + kStaleAfter + std::chrono::seconds{1}; }

std::optional<std::string> stalenessBadge(const WidgetSnapshot& snapshot, Instant now, const DateSettings& settings) {
  if (now < staleFrom(snapshot)) return std::nullopt;
  return replaceAll(snapshot.labels.asOf, "{date}", formatDayMonth(snapshot.generatedAt, snapshot.locale, settings));
}

std::string fireHeadline(const WidgetSnapshot& snapshot, const FireProgress& fire, Family family) {
  if (fire.percent >= 100) return "\U0001F389 " + snapshot.labels.reached;
  if (fire.status == "beyondHorizon") return snapshot.labels.beyondHorizon;
  const auto& text = family == Family::Medium ? fire.dateLong : fire.dateShort;
  return text.value_or("");
}

FireView fireView(const FireProgressEntry& entry, Family family, Scheme scheme, Instant now,
                  const DateSettings& settings, const std::string& language) {
  FireView view;
  view.family = family;
  view.palette = Palette::of(scheme);
  view.link = std::string(kFireDeepLink);
  if (!entry.snapshot || !entry.snapshot->fire) {
    view.layout = FireView::Layout::Empty;
    view.header = {FallbackText::shortTitle(language), std::nullopt};
    view.message = FallbackText::openApp(language);
    return view;
  }
  const WidgetSnapshot& s = *entry.snapshot;
  const FireProgress& fire = *s.fire;
  const bool medium = family == Family::Medium;
  view.layout = medium ? FireView::Layout::Medium : FireView::Layout::Small;
  view.header = {medium ? s.labels.longTitle + " · " + s.workspaceName : s.labels.shortTitle,
                 stalenessBadge(s, now, settings)};
  if (fire.status == "unconfigured") {
    view.setUp = SetUpPromptView{s.labels.unconfigured, s.labels.setUp + " →"};
    return view;
  }
  double size = medium ? 76 : 70;
  view.ring = RingView{std::clamp(fire.percent / 100.0, 0.0, 1.0), fire.percentText, size, 0.12 * size};
  view.caption = fireHeadline(s, fire, family);
  if (medium) {
    view.captionTitle = s.labels.fireDate;
    if (fire.capitalText && fire.targetText)
      view.capitalLine = replaceAll(replaceAll(s.labels.capitalOf, "{capital}", *fire.capitalText), "{target}",
                                    *fire.targetText);
    if (fire.remaining && fire.percent < 100) view.remaining = fire.remaining;
  }
  return view;
}

PeriodView periodView(const FireProgressEntry& entry, Family family, Scheme scheme, const DateSettings& settings,
                      const std::string& language) {
  PeriodView view;
  view.family = family;
  view.palette = Palette::of(scheme);
  view.link = std::string(kDashboardDeepLink);
  if (!entry.snapshot || !entry.snapshot->periods) {
    view.fallback = true;
    view.header = {FallbackText::resultsName(language), std::nullopt};
    view.message = FallbackText::openResults(language);
    return view;
  }
  const WidgetSnapshot& s = *entry.snapshot;
  const PeriodResults& p = *s.periods;
  const bool small = family == Family::Small;
  view.fallback = false;
  view.header = {small && !p.rows.empty() ? p.rows.front().label : p.title, p.currency};
  std::size_t count = small ? std::min<std::size_t>(1, p.rows.size()) : p.rows.size();
  for (std::size_t i = 0; i < count; ++i) {
    const PeriodRow& r = p.rows[i];
    PeriodRowView row;
    row.key = r.key;
    if (!small) row.label = r.label;
    row.value = r.valueText;
    row.percent = r.percentText.value_or("\u2014");
    row.colour = r.tone > 0 ? view.palette.green : r.tone < 0 ? view.palette.red : view.palette.ink;
    view.rows.push_back(std::move(row));
  }
  view.footer = p.asOfDay + " · " + formatShortTime(s.generatedAt, settings);
  return view;
}

}  // namespace tallowmere::extension
