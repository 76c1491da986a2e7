// Local time through the Windows time-zone functions: the C runtime's
// localtime_s reads a TZ variable in a format of its own ("Europe/Istanbul"
// becomes a zone one hour east of UTC), which some tool sets leave set.
#include <windows.h>

#include "base/local_time.h"

namespace korvane::base {

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// The system's zone, read once: the rules of every year are in it.
const DYNAMIC_TIME_ZONE_INFORMATION* zone() {
  static const auto info = [] {
    std::optional<DYNAMIC_TIME_ZONE_INFORMATION> z(DYNAMIC_TIME_ZONE_INFORMATION{});
    if (GetDynamicTimeZoneInformation(&*z) == TIME_ZONE_ID_INVALID) z.reset();
    return z;
  }();
  return info ? &*info : nullptr;
}

std::optional<SYSTEMTIME> toSystemTime(int64_t seconds) {
  if (seconds < -kEpochDelta / kTicksPerSecond) return std::nullopt;
  const auto ticks = static_cast<uint64_t>(seconds * kTicksPerSecond + kEpochDelta);
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return std::nullopt;
  return st;
}

std::optional<int64_t> toSeconds(const SYSTEMTIME& st) {
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return std::nullopt;
  const auto ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - kEpochDelta) / kTicksPerSecond;
}

// A conversion with the dynamic zone's rules for the year at hand (what
// SystemTimeToTzSpecificLocalTimeEx and its reverse do; Wine has neither).
bool convert(const DYNAMIC_TIME_ZONE_INFORMATION* tz, const SYSTEMTIME& in, SYSTEMTIME& out,
             bool toLocal) {
  TIME_ZONE_INFORMATION year{};
  if (!GetTimeZoneInformationForYear(in.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(tz),
                                     &year))
    return false;
  return (toLocal ? SystemTimeToTzSpecificLocalTime(&year, &in, &out)
                  : TzSpecificLocalTimeToSystemTime(&year, &in, &out)) != 0;
}

int dayOfYear(const SYSTEMTIME& st) {
  static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int y = st.wYear;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return kBefore[st.wMonth - 1] + st.wDay - 1 + (leap && st.wMonth > 2 ? 1 : 0);
}

}  // namespace

std::optional<LocalTime> localTime(std::time_t t) {
  const auto* tz = zone();
  auto utc = toSystemTime(t);
  if (tz == nullptr || !utc) return std::nullopt;
  SYSTEMTIME local;
  if (!convert(tz, *utc, local, true)) return std::nullopt;
  auto wall = toSeconds(local);
  if (!wall) return std::nullopt;
  LocalTime out;
  out.tm.tm_year = local.wYear - 1900;
  out.tm.tm_mon = local.wMonth - 1;
  out.tm.tm_mday = local.wDay;
  out.tm.tm_hour = local.wHour;
  out.tm.tm_min = local.wMinute;
  out.tm.tm_sec = local.wSecond;
  out.tm.tm_wday = local.wDayOfWeek;
  out.tm.tm_yday = dayOfYear(local);
  out.utcOffset = static_cast<long>(*wall - t);
  out.tm.tm_isdst = out.utcOffset != -(tz->Bias + tz->StandardBias) * 60L ? 1 : 0;
  return out;
}

std::optional<std::time_t> fromLocalWall(int64_t wall) {
  const auto* tz = zone();
  auto local = toSystemTime(wall);
  if (tz == nullptr || !local) return std::nullopt;
  SYSTEMTIME utc;
  if (!convert(tz, *local, utc, false)) return std::nullopt;
  auto t = toSeconds(utc);
  if (!t) return std::nullopt;
  return static_cast<std::time_t>(*t);
}

}  // namespace korvane::base
