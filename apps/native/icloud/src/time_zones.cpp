/*
 * Collects time zone names from the compact tzdata text and answers whether a given name is among
 * them. The text is cut into lines and each line into blank-separated fields; zone names and link
 * names go into one set, so an alias counts as known too. The system's set is built on first use
 * and shared by later lookups.
 */
#include "icloud/time_zones.hpp"

#include <fstream>
#include <sstream>

namespace tallowmere::icloud {

namespace {

constexpr const char* kTzdataZi = "/usr/share/zoneinfo/tzdata.zi";
constexpr std::size_t kMaximumTimeZoneBytes = 128;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next blank-separated field of a line, advancing `pos` past it.
std::string_view field(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && is_blank(line[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < line.size() && !is_blank(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

}  // namespace

TimeZoneNames TimeZoneNames::fromTzdataZi(std::string_view text) {
  TimeZoneNames names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // A last line without a newline has end at text.size(), so start passes it and the loop stops.
    start = end + 1;
    std::size_t pos = 0;
    const std::string_view kind = field(line, pos);
    if (kind == "Z") {
      // Z NAME STDOFF RULES FORMAT [UNTIL]
      const std::string_view name = field(line, pos);
      if (!name.empty()) names.names_.emplace(name);
    } else if (kind == "L") {
      // L TARGET LINK-NAME
      const std::string_view target = field(line, pos);
      const std::string_view link = field(line, pos);
      if (!target.empty() && !link.empty()) names.names_.emplace(link);
    }
  }
  return names;
}

const TimeZoneNames& TimeZoneNames::system() {
  static const TimeZoneNames names = [] {
    std::ifstream in(kTzdataZi, std::ios::binary);
    // An unreadable file gives an empty set, which is kept: the file is not tried again.
    if (!in) return TimeZoneNames();
    std::stringstream text;
    text << in.rdbuf();
    return fromTzdataZi(text.str());
  }();
  return names;
}

bool isKnownTimeZone(std::string_view name) {
  return name.size() <= kMaximumTimeZoneBytes && TimeZoneNames::system().contains(name);
}

}  // namespace tallowmere::icloud
