/*
 * Loads the widget snapshot file into typed structs, writes such structs back as JSON and supplies
 * a built-in sample. WidgetStore finds the container and reads the bytes, SnapshotDecoder parses
 * them, and decode_root fills the structs through small helpers that throw DecodeFailure at the
 * first mismatch. The decoder turns that into none, so a caller gets a complete snapshot or
 * nothing. The decoder object and the sample are each built once, on first use, and shared.
 */
#include "snapshot.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/paths.hpp"

namespace tallowmere::extension {
namespace {

using Json = nlohmann::json;
using namespace std::chrono;

// Fixed-width decimal digits at text[pos, pos + count).
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  // Checking the bounds first lets parseInstant ask for positions beyond the end of a short text
  // and simply get none.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    char c = text[i];
    // Signs and spaces are refused too, which a library number parser might accept.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool at(std::string_view text, std::size_t pos, char c) { return pos < text.size() && text[pos] == c; }

// Any decoding failure unwinds to `decode` and makes the whole result none.
struct DecodeFailure {};

// Null counts as missing. The reference points into the parsed document and is good only while
// that document lives.
const Json& member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) throw DecodeFailure{};
  return *it;
}

const Json& object_of(const Json& value) {
  if (!value.is_object()) throw DecodeFailure{};
  return value;
}

std::string required_string(const Json& object, const char* key) {
  const Json& value = member(object, key);
  if (!value.is_string()) throw DecodeFailure{};
  return value.get<std::string>();
}

// Absent and null both give none, but another type still fails the whole decode: "dateShort": 5
// rejects the file.
std::optional<std::string> optional_string(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw DecodeFailure{};
  return it->get<std::string>();
}

double required_number(const Json& object, const char* key) {
  const Json& value = member(object, key);
  // Integers are accepted as well, so 61 and 61.0 both give the double 61.
  if (!value.is_number()) throw DecodeFailure{};
  return value.get<double>();
}

// An integer, also when written with a fractional part of zero.
std::int64_t required_integer(const Json& object, const char* key) {
  const Json& value = member(object, key);
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
  // too, so this case must be tested first. A value above the int64 maximum is refused instead of
  // wrapping to a negative one.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw DecodeFailure{};
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    // The range test guards the cast, which is undefined for a double that does not fit. Then 2.0
    // passes as 2, while 2.5 is cut to 2, compares unequal and ends in the throw.
    if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<std::int64_t>(d)))
      return static_cast<std::int64_t>(d);
  }
  throw DecodeFailure{};
}

// A member of an object read into a field of `T`: a std::string field takes
// a required string, a std::optional<std::string> one an optional string, a
// double one a required number.
template <class T>
struct Field {
  const char* key;
  // The variant lets one list mix fields of different types; the alternative held decides how the
  // key is read.
  std::variant<std::string T::*, std::optional<std::string> T::*, double T::*> field;
};

// Fields are read in list order and the first bad one throws, so a half-filled struct is not
// returned. A field left out of the list keeps its default without any error, so a new struct
// member needs an entry here to be read.
template <class T>
T read_fields(const Json& value, std::initializer_list<Field<T>> fields) {
  const Json& o = object_of(value);
  T out;
  for (const Field<T>& f : fields) {
    std::visit(
        [&](auto field) {
          auto& slot = out.*field;
          using Slot = std::remove_reference_t<decltype(slot)>;
          // if constexpr drops the branches that do not fit the slot; without it, assigning an
          // optional string to a double would not compile. The last branch takes whatever remains,
          // which is the double.
          if constexpr (std::is_same_v<Slot, std::string>) {
            slot = required_string(o, f.key);
          } else if constexpr (std::is_same_v<Slot, std::optional<std::string>>) {
            slot = optional_string(o, f.key);
          } else {
            slot = required_number(o, f.key);
          }
        },
        f.field);
  }
  return out;
}

// The field types in FireProgress decide what is required: status, percent and percentText must be
// present, while the other five are std::optional and may be missing.
FireProgress decode_fire(const Json& value) {
  using F = FireProgress;
  return read_fields<F>(value, {{"status", &F::status},
                                {"percent", &F::percent},
                                {"percentText", &F::percentText},
                                {"dateShort", &F::dateShort},
                                {"dateLong", &F::dateLong},
                                {"remaining", &F::remaining},
                                {"capitalText", &F::capitalText},
                                {"targetText", &F::targetText}});
}

// Every label is a plain string, so a single missing one makes the whole snapshot unreadable.
Labels decode_labels(const Json& value) {
  using L = Labels;
  return read_fields<L>(value, {{"shortTitle", &L::shortTitle},
                                {"longTitle", &L::longTitle},
                                {"fireDate", &L::fireDate},
                                {"capitalOf", &L::capitalOf},
                                {"unconfigured", &L::unconfigured},
                                {"setUp", &L::setUp},
                                {"reached", &L::reached},
                                {"beyondHorizon", &L::beyondHorizon},
                                {"asOf", &L::asOf}});
}

PeriodResults decode_periods(const Json& value) {
  using P = PeriodResults;
  using R = PeriodRow;
  PeriodResults periods =
      read_fields<P>(value, {{"title", &P::title}, {"asOfDay", &P::asOfDay}, {"currency", &P::currency}});
  // The rows are read by hand because Field covers only strings and numbers. An empty array is
  // valid and gives no rows; a missing one is a failure.
  const Json& rows = member(value, "rows");
  if (!rows.is_array()) throw DecodeFailure{};
  for (const Json& item : rows) {
    periods.rows.push_back(read_fields<R>(item, {{"key", &R::key},
                                                 {"label", &R::label},
                                                 {"valueText", &R::valueText},
                                                 {"percentText", &R::percentText},
                                                 {"tone", &R::tone}}));
  }
  return periods;
}

WidgetSnapshot decode_root(const Json& value) {
  const Json& o = object_of(value);
  WidgetSnapshot snapshot;
  // Any integer is accepted; the version is handed on without being compared here.
  snapshot.version = required_integer(o, "version");
  auto generated = parseInstant(required_string(o, "generatedAt"));
  if (!generated) throw DecodeFailure{};
  snapshot.generatedAt = *generated;
  snapshot.locale = required_string(o, "locale");
  snapshot.workspaceName = required_string(o, "workspaceName");
  snapshot.labels = decode_labels(member(o, "labels"));
  // A missing or null section leaves the optional empty. A section that is present must decode
  // fully, or the whole snapshot is rejected.
  if (auto it = o.find("fire"); it != o.end() && !it->is_null()) snapshot.fire = decode_fire(*it);
  if (auto it = o.find("periods"); it != o.end() && !it->is_null()) snapshot.periods = decode_periods(*it);
  return snapshot;
}

// Leaves the key out instead of writing null; optional_string reads both as none.
void put(Json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

// An unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// HOME wins over the user database, which is asked only when HOME is unset or empty.
std::optional<std::string> home_directory() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry and then leaves found null, so both are
  // tested. pw_dir points into the local buffer, hence the copy.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::string(found->pw_dir);
  return std::nullopt;
}

// Drops trailing slashes but keeps the root: "/data//" with "x" gives "/data/x", and "/" with "x"
// gives "/x".
std::string join(std::string dir, std::string_view name) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir != "/") dir += '/';
  dir += name;
  return dir;
}

// The whole file, or none when it is missing, not a regular file or unreadable.
std::optional<std::string> read_file(const std::string& path) {
  // O_NONBLOCK: a FIFO put in the file's place must not hang the reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Checking the open descriptor rather than the path makes sure the file tested is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char chunk[16384];
  // read may return less than a full chunk, so only a result of 0 means the end. An error midway
  // drops what was gathered, so a partial text is not returned.
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

// Takes the fields at fixed offsets and checks the separators between them, so a text without
// seconds, such as "2026-11-11T09:00Z", is refused.
std::optional<Instant> parseInstant(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM
  auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (!at(t, 4, '-') || !at(t, 7, '-') || !at(t, 10, 'T') || !at(t, 13, ':') || !at(t, 16, ':')) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                      std::chrono::day{static_cast<unsigned>(*day)}};
  // The digit checks let through dates that do not exist; this refuses month 13 or 30 February.
  if (!date.ok()) return std::nullopt;
  int offset_seconds = 0;
  // Everything after the 19 characters of date and time must be a zone, so a fraction such as
  // ".5Z" matches neither form and gives none.
  std::string_view zone = t.substr(std::min<std::size_t>(19, t.size()));
  if (zone == "Z") {
    offset_seconds = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800 seconds.
    offset_seconds = (*oh * 3600 + *om * 60) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  sys_seconds local = sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second};
  // The offset is how far local time runs ahead of UTC, so it is subtracted: 11:00:00+02:00 less
  // 7200 seconds is 09:00:00Z.
  return local - seconds{offset_seconds};
}

std::string formatInstant(Instant instant) {
  // floor, unlike a truncating cast, also suits instants before 1970: one second before the epoch
  // falls on 1969-12-31 with 23:59:59 left over.
  auto day = floor<days>(instant);
  year_month_day date{day};
  hh_mm_ss time{instant - day};
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

std::optional<WidgetSnapshot> SnapshotDecoder::decode(std::string_view bytes) const {
  // A JSON text holds no NUL byte; the parser would stop there and accept
  // whatever came before it.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  // With exceptions off, a syntax error comes back as a discarded value, which is tested next.
  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  // The helpers throw DecodeFailure and the library its own exceptions; both must end as none so
  // that nothing escapes to the caller.
  try {
    return decode_root(value);
  } catch (const DecodeFailure&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

const SnapshotDecoder& decoder() {
  static const SnapshotDecoder shared;
  return shared;
}

// The keys must match those the decode functions read. The offset of a parsed instant is not kept,
// so the time is written in UTC.
Json encode(const WidgetSnapshot& s) {
  Json out = Json::object();
  out["version"] = s.version;
  out["generatedAt"] = formatInstant(s.generatedAt);
  out["locale"] = s.locale;
  out["workspaceName"] = s.workspaceName;
  const Labels& l = s.labels;
  out["labels"] = {{"shortTitle", l.shortTitle}, {"longTitle", l.longTitle}, {"fireDate", l.fireDate},
                   {"capitalOf", l.capitalOf},   {"unconfigured", l.unconfigured}, {"setUp", l.setUp},
                   {"reached", l.reached},       {"beyondHorizon", l.beyondHorizon}, {"asOf", l.asOf}};
  if (s.fire) {
    Json fire = {{"status", s.fire->status}, {"percent", s.fire->percent}, {"percentText", s.fire->percentText}};
    put(fire, "dateShort", s.fire->dateShort);
    put(fire, "dateLong", s.fire->dateLong);
    put(fire, "remaining", s.fire->remaining);
    put(fire, "capitalText", s.fire->capitalText);
    put(fire, "targetText", s.fire->targetText);
    out["fire"] = std::move(fire);
  }
  if (s.periods) {
    // Starting from an explicit array makes an empty list come out as []; a default Json would be
    // null, which decode_periods rejects.
    Json rows = Json::array();
    for (const PeriodRow& r : s.periods->rows) {
      Json row = {{"key", r.key}, {"label", r.label}, {"tone", r.tone}};
      put(row, "valueText", r.valueText);
      put(row, "percentText", r.percentText);
      rows.push_back(std::move(row));
    }
    out["periods"] = {{"title", s.periods->title},
                      {"asOfDay", s.periods->asOfDay},
                      {"currency", s.periods->currency},
                      {"rows", std::move(rows)}};
  }
  return out;
}

Json encode(const FireProgressEntry& entry) {
  // Without a snapshot the key stays and holds null.
  return {{"date", formatInstant(entry.date)}, {"snapshot", entry.snapshot ? encode(*entry.snapshot) : Json()}};
}

std::optional<std::string> WidgetStore::containerDirectory() {
  std::string base = env("XDG_DATA_HOME");
  // An unset, empty or relative value fails this test and falls back to the home directory.
  if (!base.starts_with("/")) {
    auto home = home_directory();
    if (!home) return std::nullopt;
    base = join(*home, ".local/share");
  }
  return join(base, common::kAppGroupIdentifier);
}

std::optional<WidgetSnapshot> WidgetStore::loadSnapshot() {
  auto container = containerDirectory();
  if (!container) return std::nullopt;
  return loadSnapshot(join(*container, kSnapshotFileName));
}

// None does not tell which step failed: finding, reading and decoding the file look alike to the
// caller.
std::optional<WidgetSnapshot> WidgetStore::loadSnapshot(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return decoder().decode(*bytes);
}

// call_once makes concurrent first callers wait until the sample is complete. Later calls ignore
// their argument and return the same object, which lives until the process ends.
const WidgetSnapshot& sample(Instant now) {
  static std::once_flag once;
  static WidgetSnapshot built;
  std::call_once(once, [&] {
    // This is the Unicode minus sign, not the ASCII hyphen.
    const std::string minus = "\u2212";
    WidgetSnapshot s;
    s.version = 1;
    s.generatedAt = now;
    s.locale = "pl";
    s.workspaceName = "Nasz dom";
    // The figures agree with each other: 1,57 of 2,57 is about 61 percent, and 14 years and 10
    // months from November 2026 is September 2041.
    s.fire = FireProgress{"ready", 61, "61%", "wrz 2041", "wrzesień 2041", "za 14 lat 10 mies.", "1,57 mln zł",
                          "2,57 mln zł"};
    // Filled by position in the order of the struct's members; all are strings, so a swapped pair
    // would still compile.
    s.labels = Labels{"Do FIRE",
                      "Postęp do FIRE",
                      "Data FIRE",
                      "Kapitał {capital} z {target}",
                      "Ustaw cel FIRE, a pokażemy, ile Ci brakuje.",
                      "Ustaw",
                      "Masz liczbę FIRE",
                      "Poza horyzontem planu",
                      "stan na {date}"};
    PeriodResults p;
    p.title = "Wynik w okresach";
    p.asOfDay = "2026-11-11";
    p.currency = "PLN";
    // The last number is the tone and follows the sign of the texts: -1 for a loss, 0 for no
    // change, 1 for a gain.
    p.rows = {
        {"today", "Dziś", minus + "1 028,76 zł", minus + "1,57%", -1},
        {"yesterday", "Wczoraj", "0,00 zł", "0,00%", 0},
        {"week", "Tydzień", minus + "1 028,76 zł", minus + "1,57%", -1},
        {"month", "Miesiąc", minus + "1 028,76 zł", minus + "1,57%", -1},
        {"year", "Rok", "+12 734,17 zł", "+19,18%", 1},
    };
    s.periods = std::move(p);
    built = std::move(s);
  });
  return built;
}

}  // namespace tallowmere::extension
