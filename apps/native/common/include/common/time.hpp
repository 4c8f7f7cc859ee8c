// UTC instants as text: RFC 3339 in the forms the program writes, SQLite's
// CURRENT_TIMESTAMP form, and a strict RFC 3339 reader.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tallowmere::common {

using Clock = std::chrono::system_clock;
using Instant = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

// 2026-12-16T22:44:11Z (whole seconds)
std::string rfc3339_seconds(Instant t);
// 2026-12-16T22:44:11.123456789Z (always nine digits)
std::string rfc3339_nanos(Instant t);
// 2026-12-16T22:44:11.123+00:00 (none, 3, 6 or 9 digits: as many as needed)
std::string rfc3339_offset(Instant t);
// 2026-12-16 22:44:11
std::string sqlite_timestamp(Instant t);

Instant now();

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM); 'T' and 'Z' in either
// case; fractions beyond nanoseconds are cut off; leap seconds refused.
std::optional<Instant> parse_rfc3339(std::string_view text);

}  // namespace tallowmere::common
