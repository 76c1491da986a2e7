#include "ministry/values.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "base/local_time.h"
#include "base/text.h"

namespace korvane::ministry {

namespace {

using namespace std::chrono;

std::optional<double> parseFloat(const std::string& s) {
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Exactly `n` decimal digits.
std::optional<int> digits(std::string_view s, size_t n) {
  if (s.size() != n) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<year_month_day> makeDate(std::optional<int> y, std::optional<int> m,
                                       std::optional<int> d) {
  if (!y || !m || !d) return std::nullopt;
  year_month_day ymd{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

// "2026-07-13"
std::optional<year_month_day> parseISO(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  return makeDate(digits(s.substr(0, 4), 4), digits(s.substr(5, 2), 2), digits(s.substr(8, 2), 2));
}

// "13.07.2026"
std::optional<year_month_day> parseScreen(std::string_view s) {
  if (s.size() != 10 || s[2] != '.' || s[5] != '.') return std::nullopt;
  return makeDate(digits(s.substr(6, 4), 4), digits(s.substr(3, 2), 2), digits(s.substr(0, 2), 2));
}

std::string isoOf(year_month_day d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

year_month_day today() {
  const std::tm tm = base::localTime(::time(nullptr)).value_or(base::LocalTime{}).tm;
  return year_month_day{year(tm.tm_year + 1900), month(static_cast<unsigned>(tm.tm_mon + 1)),
                        day(static_cast<unsigned>(tm.tm_mday))};
}

}  // namespace

bool sameDecimal(std::string_view a, std::string_view b) {
  std::string ta(base::trimSpace(a)), tb(base::trimSpace(b));
  auto fix = [](std::string s) {
    for (char& c : s)
      if (c == ',') c = '.';
    return s;
  };
  auto fa = parseFloat(fix(ta)), fb = parseFloat(fix(tb));
  if (fa && fb) {
    double diff = *fa - *fb;
    return diff > -0.000001 && diff < 0.000001;
  }
  return ta == tb;
}

base::Result<MinistryDate> normalizeMinistryDate(std::string_view v) {
  std::string_view t = base::trimSpace(v);
  auto d = parseISO(t);
  if (!d) d = parseScreen(t);
  if (!d) return base::fail("tarih formatı anlaşılmadı (bekleniyor: 2026-07-13 veya 13.07.2026)");
  std::string iso = isoOf(*d);
  return MinistryDate{fmt::format("{}.{}.{}", iso.substr(8, 2), iso.substr(5, 2), iso.substr(0, 4)),
                      iso};
}

int daysSince(std::string_view iso) {
  auto d = parseISO(base::trimSpace(iso));
  if (!d) return 0;
  return static_cast<int>((sys_days(today()) - sys_days(*d)).count());
}

int atoiSafe(std::string_view s) {
  std::string_view t = base::trimSpace(s);
  t = t.substr(0, t.find_first_of(",."));
  // Go's Atoi: an optional sign, then decimal digits only.
  std::string_view num = t;
  if (!num.empty() && (num[0] == '+' || num[0] == '-')) num.remove_prefix(1);
  if (num.empty()) return 0;
  int v = 0;
  auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ec != std::errc() || p != num.data() + num.size()) return 0;
  return t[0] == '-' ? -v : v;
}

std::string lastApplicationDayOf(std::string_view startISO, std::string_view span,
                                 std::string_view spanType, std::string_view dayPer) {
  auto start = parseISO(base::trimSpace(startISO));
  int n = atoiSafe(span);
  if (!start || n <= 0) return "";
  long days = n - 1;
  if (spanType == "sayi") {
    int every = atoiSafe(dayPer);
    days *= every > 0 ? every : 1;
  }
  return isoOf(year_month_day(sys_days(*start) + std::chrono::days(std::max(days, 0L))));
}

bool sameCalendarDate(std::string_view screen, std::string_view iso) {
  std::string_view s = base::trimSpace(screen);
  s = base::trimSpace(s.substr(0, s.find_first_of(" \t\n\r")));
  auto a = parseScreen(s);
  auto b = parseISO(base::trimSpace(iso));
  if (!a || !b) return true;
  return *a == *b;
}

}  // namespace korvane::ministry
