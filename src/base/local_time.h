// The calendar fields of a moment in the local time zone and that zone's
// offset from UTC at the moment, the same on every platform. Stateless;
// thread-safe.
#pragma once

#include <ctime>
#include <optional>

namespace korvane::base {

struct LocalTime {
  std::tm tm{};
  long utcOffset = 0;  // seconds east of UTC, daylight saving included
};

// Nothing when the C library cannot convert `t`.
std::optional<LocalTime> localTime(std::time_t t);

}  // namespace korvane::base
