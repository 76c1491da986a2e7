#include "base/local_time.h"

namespace korvane::base {

std::optional<LocalTime> localTime(std::time_t t) {
  LocalTime out;
#ifdef _WIN32
  if (localtime_s(&out.tm, &t) != 0) return std::nullopt;
  // The C library has no offset field here: the local fields read as if
  // they were UTC differ from the moment by exactly the offset.
  std::tm copy = out.tm;
  out.utcOffset = static_cast<long>(_mkgmtime(&copy) - t);
#else
  if (localtime_r(&t, &out.tm) == nullptr) return std::nullopt;
  out.utcOffset = out.tm.tm_gmtoff;
#endif
  return out;
}

}  // namespace korvane::base
