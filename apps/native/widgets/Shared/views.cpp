/*
 * Turns a timeline entry into plain view data, with the ICU date formatting and locale choice that
 * needs. The two view builders first fill in family, palette and link, then return early with
 * fallback texts when the entry lacks their part of the snapshot. Otherwise they copy the
 * snapshot's prepared texts and derive the rest, such as ring fill, row colours and the staleness
 * badge. Day and month follow the snapshot's locale first, while the time of day follows the
 * user's. Nothing is kept between calls.
 */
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

// The caller owns the returned zone; both formatters pass it straight to adoptTimeZone, which
// takes it over. ICU answers an unknown zone id with a zone that behaves as GMT, not with null.
icu::TimeZone* zone_of(const DateSettings& settings) {
  if (settings.zone.empty()) return icu::TimeZone::createDefault();
  return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(settings.zone));
}

// ICU counts milliseconds since the epoch in a double, hence the factor of 1000 on whole seconds.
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
  // The first variable that is set and not empty decides alone. With LC_ALL=C.UTF-8 the name is
  // cut to "C" and the result is "en", even if LANG names another language.
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    name = env(var);
    if (!name.empty()) break;
  }
  // Drops the encoding and modifier, so "de_DE@euro" becomes "de_DE". Without either mark the
  // search gives npos and the whole name stays.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en";
  return name;
}

std::optional<icu::Locale> parseLocale(std::string_view name) {
  // A language tag ("pl", "de-AT") or a POSIX name ("pl_PL"): letters and
  // digits in subtags of 1 to 8, the first of 2 to 8 letters.
  if (name.empty() || name.size() > 64) return std::nullopt;
  std::string tag(name);
  std::replace(tag.begin(), tag.end(), '_', '-');
  std::size_t start = 0;
  bool first = true;
  // The bound includes tag.size() so that a trailing separator is caught: "pl-" leaves start at 3,
  // which yields an empty subtag and a rejection. For "pl" start also becomes 3, but the size is 2
  // and the loop ends.
  while (start <= tag.size()) {
    std::size_t end = tag.find('-', start);
    if (end == std::string::npos) end = tag.size();
    const std::string_view subtag = std::string_view(tag).substr(start, end - start);
    if (subtag.empty() || subtag.size() > 8) return std::nullopt;
    for (char c : subtag) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      // Digits are allowed only after the first subtag, so "es-419" passes and "4s" does not.
      if (!letter && !(c >= '0' && c <= '9' && !first)) return std::nullopt;
    }
    if (first && subtag.size() < 2) return std::nullopt;
    first = false;
    start = end + 1;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  // A tag such as "und" parses without error but has no language; rejecting it lets dateLocale try
  // its next candidate.
  if (U_FAILURE(status) || locale.isBogus() || std::string_view(locale.getLanguage()).empty()) return std::nullopt;
  return locale;
}

namespace {

// The snapshot's locale when it is a well-formed tag, else the user's, else
// English.
icu::Locale dateLocale(const std::string& preferred, const DateSettings& settings) {
  // An empty preferred name fails to parse, which is how formatShortTime goes directly to the
  // user's locale.
  for (const std::string& name :
       {preferred, settings.userLocale.empty() ? userLocale() : settings.userLocale}) {
    if (auto locale = parseLocale(name)) return *locale;
  }
  return icu::Locale::getEnglish();
}

}  // namespace

std::string formatDayMonth(Instant instant, const std::string& locale, const DateSettings& settings) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc = dateLocale(locale, settings);
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(loc, status));
  // ICU failures give an empty string, so a badge would still appear, only without its day.
  if (U_FAILURE(status) || !generator) return {};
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
  const icu::Locale loc = dateLocale({}, settings);
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, loc));
  if (!format) return {};
  format->adoptTimeZone(zone_of(settings));
  icu::UnicodeString out;
  format->format(udate(instant), out);
  return utf8(out);
}

std::string replacePlaceholders(std::string_view text, std::initializer_list<Placeholder> placeholders) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t brace = text.find('{', pos);
    if (brace == std::string_view::npos) break;
    out.append(text.substr(pos, brace - pos));
    const Placeholder* match = nullptr;
    for (const Placeholder& placeholder : placeholders) {
      // An empty key would match at every brace without moving pos forward, and the loop would
      // never end. Among keys that match at the same place, the first in the list wins.
      if (!placeholder.key.empty() && text.substr(brace).starts_with(placeholder.key)) {
        match = &placeholder;
        break;
      }
    }
    if (match) {
      out.append(match->value);
      pos = brace + match->key.size();
    } else {
      // An unmatched brace is copied and the search resumes right after it, so in "{x{date}" the
      // inner key is still replaced.
      out.push_back('{');
      pos = brace + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}

Palette Palette::of(Scheme s) {
  // The values are assigned by position and must keep the order of Palette's fields.
  return {Theme::background(s), Theme::accent(s), Theme::ink(s),  Theme::muted(s),
          Theme::track(s),      systemGreen(s),   systemRed(s)};
}

// The extra second makes the limit exclusive: at 129,600 seconds of age there is no badge, at
// 129,601 there is. The host schedules its redraw from this same instant, so both must keep using
// it.
Instant staleFrom(const WidgetSnapshot& snapshot) { return snapshot.generatedAt + kStaleAfter + std::chrono::seconds{1}; }

std::optional<std::string> stalenessBadge(const WidgetSnapshot& snapshot, Instant now, const DateSettings& settings) {
  if (now < staleFrom(snapshot)) return std::nullopt;
  return replacePlaceholders(snapshot.labels.asOf,
                             {{"{date}", formatDayMonth(snapshot.generatedAt, snapshot.locale, settings)}});
}

std::string fireHeadline(const WidgetSnapshot& snapshot, const FireProgress& fire, Family family) {
  // Reaching 100 percent comes before the status, so a reached goal is announced even when the
  // status is "beyondHorizon".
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
  // The prompt replaces the ring and caption, which stay unset; the header and any badge are
  // already in place.
  if (fire.status == "unconfigured") {
    view.setUp = SetUpPromptView{s.labels.unconfigured, s.labels.setUp + " →"};
    return view;
  }
  double size = medium ? 76 : 70;
  // Only the arc is clamped: at 137 percent the ring is full while its text remains percentText.
  // The line width grows with the ring, 8.4 for size 70 and 9.12 for size 76.
  view.ring = RingView{std::clamp(fire.percent / 100.0, 0.0, 1.0), fire.percentText, size, 0.12 * size};
  view.caption = fireHeadline(s, fire, family);
  if (medium) {
    view.captionTitle = s.labels.fireDate;
    // The line needs both amounts; with either missing it is left out rather than shown with a
    // gap.
    if (fire.capitalText && fire.targetText)
      view.capitalLine =
          replacePlaceholders(s.labels.capitalOf, {{"{capital}", *fire.capitalText}, {"{target}", *fire.targetText}});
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
  // The small widget shows one row and uses the header for that row's label, which is why the row
  // itself gets none below. Without rows it falls back to the general title.
  view.header = {small && !p.rows.empty() ? p.rows.front().label : p.title, p.currency};
  std::size_t count = small ? std::min<std::size_t>(1, p.rows.size()) : p.rows.size();
  for (std::size_t i = 0; i < count; ++i) {
    const PeriodRow& r = p.rows[i];
    PeriodRowView row;
    row.key = r.key;
    if (!small) row.label = r.label;
    row.value = r.valueText;
    row.percent = r.percentText.value_or("\u2014");
    // Only the sign of the tone counts; zero keeps the normal text colour.
    row.colour = r.tone > 0 ? view.palette.green : r.tone < 0 ? view.palette.red : view.palette.ink;
    view.rows.push_back(std::move(row));
  }
  // The day comes ready-made from the snapshot, while the time is formatted here from generatedAt
  // in the configured zone.
  view.footer = p.asOfDay + " · " + formatShortTime(s.generatedAt, settings);
  return view;
}

}  // namespace tallowmere::extension
