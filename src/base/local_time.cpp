#include "base/local_time.h"

namespace korvane::base {

std::optional<LocalTime> localTime(std::time_t t) {
  LocalTime out;
  if (localtime_r(&t, &out.tm) == nullptr) return std::nullopt;
  out.utcOffset = out.tm.tm_gmtoff;
  return out;
}

std::optional<std::time_t> fromLocalWall(int64_t wall) {
  // Without mktime, which re-reads the zone file on every call: take the
  // offset in force at the wall time read as UTC, then the one in force at
  // the moment that gives (they differ only near an offset change).
  auto offsetAt = [](std::time_t t) -> std::optional<long> {
    auto local = localTime(t);
    if (!local) return std::nullopt;
    return local->utcOffset;
  };
  const auto guess = static_cast<std::time_t>(wall);
  auto first = offsetAt(guess);
  if (!first) return std::nullopt;
  auto second = offsetAt(guess - *first);
  if (!second) return std::nullopt;
  return guess - *second;
}

}  // namespace korvane::base
