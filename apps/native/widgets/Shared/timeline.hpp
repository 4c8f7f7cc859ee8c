// The timeline provider shared by both widgets: what a widget shows now and
// when it asks again.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "snapshot.hpp"

typedef struct _GTimeZone GTimeZone;

namespace tallowmere::extension {

enum class Family { Small, Medium };

// What the host tells the provider about a request.
struct TimelineContext {
  Family family = Family::Small;
  bool isPreview = false;  // the gallery
};

struct Timeline {
  std::vector<FireProgressEntry> entries;
  Instant reloadAfter{};  // the earliest moment to ask for a new timeline
};

// Six hours on the calendar of `zone` (the local zone when null): elapsed
// hours, so a daylight-saving change moves the wall-clock time. When the
// calendar cannot represent that date, `now` plus 21,600 seconds.
Instant reloadDate(Instant now, GTimeZone* zone = nullptr);

class FireProgressProvider {
 public:
  using Clock = std::function<Instant()>;
  using Loader = std::function<std::optional<WidgetSnapshot>()>;

  static Instant systemNow();

  explicit FireProgressProvider(Clock clock = systemNow, Loader loader = [] { return WidgetStore::loadSnapshot(); });

  // An entry dated now with the sample.
  FireProgressEntry placeholder(const TimelineContext& context) const;
  // One entry dated now with the file's snapshot; a preview without one
  // shows the sample instead.
  void getSnapshot(const TimelineContext& context, const std::function<void(FireProgressEntry)>& completion) const;
  // Exactly one entry {now, the file's snapshot or none} and a reload six
  // hours later. The sample never appears in a timeline.
  void getTimeline(const TimelineContext& context, const std::function<void(Timeline)>& completion) const;

  Instant now() const { return clock_(); }

 private:
  Clock clock_;
  Loader loader_;
};

}  // namespace tallowmere::extension
