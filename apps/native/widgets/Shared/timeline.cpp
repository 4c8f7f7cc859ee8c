/*
 * Answers a widget's request with dated entries built from two injected functions, a clock and a
 * snapshot loader. Results go to the completion callback before the call returns, and a timeline
 * also carries the reload date computed from the same clock reading as its entry.
 */
#include "timeline.hpp"

#include <glib.h>

namespace tallowmere::extension {

Instant reloadDate(Instant now, GTimeZone* zone) {
  constexpr std::chrono::seconds kFallback{21'600};
  // Taking a reference on the caller's zone lets the single unref below balance both branches.
  GTimeZone* tz = zone ? g_time_zone_ref(zone) : g_time_zone_new_local();
  GDateTime* utc = g_date_time_new_from_unix_utc(now.time_since_epoch().count());
  // Each step passes a null on, so a failure anywhere in the chain ends in the fallback.
  GDateTime* local = utc ? g_date_time_to_timezone(utc, tz) : nullptr;
  GDateTime* later = local ? g_date_time_add_hours(local, 6) : nullptr;
  Instant result = later ? Instant{std::chrono::seconds{g_date_time_to_unix(later)}} : now + kFallback;
  if (later) g_date_time_unref(later);
  if (local) g_date_time_unref(local);
  if (utc) g_date_time_unref(utc);
  g_time_zone_unref(tz);
  return result;
}

Instant FireProgressProvider::systemNow() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

FireProgressProvider::FireProgressProvider(Clock clock, Loader loader)
    : clock_(std::move(clock)), loader_(std::move(loader)) {}

FireProgressEntry FireProgressProvider::placeholder(const TimelineContext&) const {
  Instant now = clock_();
  return {now, sample(now)};
}

void FireProgressProvider::getSnapshot(const TimelineContext& context,
                                       const std::function<void(FireProgressEntry)>& completion) const {
  Instant now = clock_();
  auto snapshot = loader_();
  // A loaded snapshot wins even in a preview; outside one, a missing snapshot stays empty.
  if (!snapshot && context.isPreview) snapshot = sample(now);
  completion({now, std::move(snapshot)});
}

void FireProgressProvider::getTimeline(const TimelineContext&,
                                       const std::function<void(Timeline)>& completion) const {
  Instant now = clock_();
  Timeline timeline;
  timeline.entries.push_back({now, loader_()});
  timeline.reloadAfter = reloadDate(now);
  completion(std::move(timeline));
}

}  // namespace tallowmere::extension
