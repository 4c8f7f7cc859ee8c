// Names of the system's time-zone database: the zones and links that the
// installed tzdata lists in its tzdata.zi. A name is known only when it is
// one of those, never because a file of that name exists under the zoneinfo
// folder (which also holds "zone.tab", "posixrules" and the like).
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tallowmere::icloud {

class TimeZoneNames {
 public:
  // The zone ("Z") and link ("L") names of a tzdata.zi text.
  static TimeZoneNames fromTzdataZi(std::string_view text);
  // The installed database, read once on first use; when it cannot be read
  // no name is known.
  static const TimeZoneNames& system();

  bool contains(std::string_view name) const { return names_.find(name) != names_.end(); }
  std::size_t size() const { return names_.size(); }

 private:
  std::set<std::string, std::less<>> names_;
};

// A workspace time zone: at most 128 bytes and known to the system's database.
bool isKnownTimeZone(std::string_view name);

}  // namespace tallowmere::icloud
