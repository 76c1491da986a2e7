#include "base/time_text.h"

#include <fmt/format.h>

#include <ctime>

#include "base/local_time.h"

namespace korvane::base {

namespace {

std::string format(SystemTime t, bool fraction) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  LocalTime local = localTime(tt).value_or(LocalTime{});
  const std::tm& tm = local.tm;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (fraction) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
    if (ns > 0) {
      std::string digits = fmt::format("{:09}", ns);
      digits.erase(digits.find_last_not_of('0') + 1);
      out += "." + digits;
    }
  }
  long off = local.utcOffset;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
}

}  // namespace

std::string rfc3339(SystemTime t) {
  return format(t, false);
}
std::string rfc3339Nano(SystemTime t) {
  return format(t, true);
}

}  // namespace korvane::base
