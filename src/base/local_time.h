// The calendar fields of a moment in the local time zone and that zone's
// offset from UTC at the moment, and the way back from local wall-clock
// fields to the moment, the same on every platform. On Windows the zone is
// the system's (its dynamic zone, with the daylight-saving rules of every
// year), never the C runtime's reading of a TZ variable. Stateless;
// thread-safe.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace korvane::base {

struct LocalTime {
  std::tm tm{};
  long utcOffset = 0;  // seconds east of UTC, daylight saving included
};

// Nothing when the system cannot convert `t`.
std::optional<LocalTime> localTime(std::time_t t);

// The moment at which the local clock shows `wall`, given as the seconds
// since the epoch of those wall-clock fields read as if they were UTC.
// Near an offset change (a wall time that occurs twice or never) one of
// the moments close to it. Nothing when the system cannot convert it.
std::optional<std::time_t> fromLocalWall(int64_t wall);

}  // namespace korvane::base
