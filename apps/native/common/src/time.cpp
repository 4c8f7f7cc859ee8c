/*
 * Converts instants to and from RFC 3339 text, in UTC on output. The formatters share split, which
 * gives the date and time down to the second plus the leftover nanoseconds, and differ in how they
 * print the fraction and the zone. The parser walks the text from left to right and accepts it
 * only if nothing is left over.
 */
#include "common/time.hpp"

#include <cstdio>

namespace tallowmere::common {
namespace {

using namespace std::chrono;

struct SplitInstant {
  char date_time[32];
  long nanos;
};

SplitInstant split(Instant t) {
  // Rounding down, not toward zero, keeps the time of day positive before 1970: one second before
  // the epoch is 23:59:59 on 1969-12-31.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> hms{t - day};
  SplitInstant p{};
  std::snprintf(p.date_time, sizeof p.date_time, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()));
  p.nanos = static_cast<long>(hms.subseconds().count());
  return p;
}

// Accepts exactly n ASCII digits, with no sign or blank, and checks the bounds itself. On failure
// out may hold a partial value.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Instant now() { return time_point_cast<nanoseconds>(Clock::now()); }

std::string rfc3339_seconds(Instant t) { return std::string(split(t).date_time) + "Z"; }

std::string rfc3339_nanos(Instant t) {
  SplitInstant p = split(t);
  char frac[32];
  std::snprintf(frac, sizeof frac, ".%09ld", p.nanos);
  return std::string(p.date_time) + frac + "Z";
}

std::string rfc3339_offset(Instant t) {
  SplitInstant p = split(t);
  std::string out = p.date_time;
  // Prints the shortest of 3, 6 or 9 digits that loses nothing: 120000000 gives .120, 1500 gives
  // .000001500, and zero gives no fraction.
  if (p.nanos != 0) {
    char frac[32];
    if (p.nanos % 1000000 == 0)
      std::snprintf(frac, sizeof frac, ".%03ld", p.nanos / 1000000);
    else if (p.nanos % 1000 == 0)
      std::snprintf(frac, sizeof frac, ".%06ld", p.nanos / 1000);
    else
      std::snprintf(frac, sizeof frac, ".%09ld", p.nanos);
    out += frac;
  }
  return out + "+00:00";
}

std::string sqlite_timestamp(Instant t) {
  std::string out = split(t).date_time;
  // Index 10 is the T after the ten characters of the date.
  out[10] = ' ';
  return out;
}

std::optional<Instant> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The shortest valid text, such as 2024-05-06T07:08:09Z, has 20 characters, so the length test
  // makes the fixed positions after it readable.
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() refuses dates such as February 30; a leap second written as 60 is refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  std::size_t pos = 19;
  long nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    // The first digit counts 100000000 ns, so .5 gives 500000000. After nine digits the scale is 0
    // and further digits are accepted but add nothing.
    long scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    // +05:30 gives 330 and -05:30 gives -330.
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  Instant t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{nanos};
  // The offset is subtracted to reach UTC: 12:00+02:00 is 10:00Z.
  return t - minutes{offset_minutes};
}

}  // namespace tallowmere::common
