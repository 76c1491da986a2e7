#include "base/time_text.h"

#include <fmt/format.h>

#include <charconv>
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

bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (s.size() < at + n) return false;
  for (size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  std::from_chars(s.data() + at, s.data() + at + n, out);
  return true;
}

}  // namespace

std::optional<SystemTime> parseRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year(year),
                           std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  size_t pos = 19;
  nanoseconds frac{0};
  if (s[pos] == '.') {
    size_t start = ++pos;
    int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      frac += nanoseconds((s[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  seconds offset{0};
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else {
    int oh, om;
    if (pos + 6 != s.size() || (s[pos] != '+' && s[pos] != '-') || !digits(s, pos + 1, 2, oh) ||
        s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
      return std::nullopt;
    offset = hours(oh) + minutes(om);
    if (s[pos] == '-') offset = -offset;
    pos += 6;
  }
  if (pos != s.size()) return std::nullopt;
  auto wall = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) + frac;
  return time_point_cast<SystemTime::duration>(wall - offset);
}

std::string rfc3339(SystemTime t) {
  return format(t, false);
}
std::string rfc3339Nano(SystemTime t) {
  return format(t, true);
}

}  // namespace korvane::base
