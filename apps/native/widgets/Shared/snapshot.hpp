// The widget snapshot: the one file through which the desktop program hands
// its figures to the widgets. Every text arrives pre-formatted; the widgets
// only choose what to show. The file is read, never written, here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallowmere::extension {

using Instant = std::chrono::sys_seconds;

struct FireProgress {
  std::string status;  // "unconfigured", "beyondHorizon", anything else: a plan with a date
  double percent = 0;
  std::string percentText;
  std::optional<std::string> dateShort;
  std::optional<std::string> dateLong;
  std::optional<std::string> remaining;
  std::optional<std::string> capitalText;
  std::optional<std::string> targetText;
  bool operator==(const FireProgress&) const = default;
};

struct Labels {
  std::string shortTitle;
  std::string longTitle;
  std::string fireDate;
  std::string capitalOf;  // holds "{capital}" and "{target}"
  std::string unconfigured;
  std::string setUp;
  std::string reached;
  std::string beyondHorizon;
  std::string asOf;  // holds "{date}"
  bool operator==(const Labels&) const = default;
};

struct PeriodRow {
  std::string key;
  std::string label;
  std::optional<std::string> valueText;
  std::optional<std::string> percentText;
  double tone = 0;  // > 0 positive, < 0 negative, 0 neutral
  bool operator==(const PeriodRow&) const = default;
};

struct PeriodResults {
  std::string title;
  std::string asOfDay;
  std::string currency;
  std::vector<PeriodRow> rows;
  bool operator==(const PeriodResults&) const = default;
};

struct WidgetSnapshot {
  std::int64_t version = 1;
  Instant generatedAt{};
  std::string locale;
  std::string workspaceName;
  std::optional<FireProgress> fire;
  Labels labels;
  std::optional<PeriodResults> periods;
  bool operator==(const WidgetSnapshot&) const = default;
};

// One timeline entry: when it applies and what it shows (none: the fallback).
struct FireProgressEntry {
  Instant date{};
  std::optional<WidgetSnapshot> snapshot;
};

// "2026-11-11T09:00:00Z" or "2026-11-11T11:00:00+02:00": date, time with whole
// seconds, and "Z" or a numeric offset. Anything else (fractional seconds,
// a missing zone, out-of-range fields) is none.
std::optional<Instant> parseInstant(std::string_view text);
// The instant in UTC with whole seconds and "Z".
std::string formatInstant(Instant instant);

// The shared decoder: the whole snapshot or none. A required key that is
// missing or null, a value of the wrong type or an instant in another form
// makes the whole file unreadable; unknown keys are ignored.
class SnapshotDecoder {
 public:
  std::optional<WidgetSnapshot> decode(std::string_view bytes) const;
};
const SnapshotDecoder& decoder();

// The same keys back (optional fields left out when absent).
nlohmann::json encode(const WidgetSnapshot& snapshot);
nlohmann::json encode(const FireProgressEntry& entry);

// The snapshot file in the application group's container.
inline constexpr std::string_view kSnapshotFileName = "widget-snapshot.json";

class WidgetStore {
 public:
  // <data home>/<application group>: $XDG_DATA_HOME when it is absolute,
  // else ~/.local/share. None without a home directory. Never created here.
  static std::optional<std::string> containerDirectory();
  // The snapshot in the container, read afresh on every call; none when the
  // container or the file is missing or the file does not decode.
  static std::optional<WidgetSnapshot> loadSnapshot();
  // The same for one file.
  static std::optional<WidgetSnapshot> loadSnapshot(const std::string& path);
};

// The built-in Polish sample for placeholders and gallery previews, built
// once per process; `now` is its generation instant on that first call.
const WidgetSnapshot& sample(Instant now);

}  // namespace tallowmere::extension
