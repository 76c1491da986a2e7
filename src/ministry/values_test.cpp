#include "ministry/values.h"

#include <gtest/gtest.h>

#include <ctime>

#include <fmt/format.h>

namespace korvane::ministry {
namespace {

// The local date `offset` days from today, as ISO text.
std::string isoDaysFromToday(int offset) {
  time_t now = ::time(nullptr);
  struct tm tm {};
  ::localtime_r(&now, &tm);
  tm.tm_mday += offset;
  tm.tm_hour = 12;  // clear of any daylight-saving edge
  ::mktime(&tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

struct Drug {
  std::string Span, SpanType, DayPer;
};

// The pure value and date helpers of the form steps, one table.
TEST(Values, OneTableOfCases) {
  struct Case {
    std::string name;
    std::function<std::string()> got;
    std::string want;
  };
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  auto norm = [](std::string v) {
    auto r = normalizeMinistryDate(v);
    return r ? r->screen + " " + r->iso : "error: " + r.error().message();
  };
  const std::string badDate =
      "error: tarih formatı anlaşılmadı (bekleniyor: 2026-07-13 veya 13.07.2026)";
  const Case cases[] = {
      {"sameDecimal comma and point", [&] { return b(sameDecimal("0,30", "0.3")); }, "true"},
      {"sameDecimal beyond a millionth", [&] { return b(sameDecimal("1,5", "1.50001")); }, "false"},
      {"sameDecimal within a millionth", [&] { return b(sameDecimal(" 2 ", "2.0000005")); },
       "true"},
      {"sameDecimal unparsable, blanks", [&] { return b(sameDecimal("  abc ", "abc")); }, "true"},
      {"sameDecimal unparsable, differ", [&] { return b(sameDecimal("abc", "abd")); }, "false"},
      {"sameDecimal one parses", [&] { return b(sameDecimal("1", "bir")); }, "false"},
      {"date ISO", [&] { return norm(" 2026-07-13 "); }, "13.07.2026 2026-07-13"},
      {"date screen", [&] { return norm("13.07.2026"); }, "13.07.2026 2026-07-13"},
      {"date one-digit month", [&] { return norm("2026-7-13"); }, badDate},
      {"date one-digit day", [&] { return norm("3.07.2026"); }, badDate},
      {"date impossible day", [&] { return norm("2026-02-30"); }, badDate},
      {"date empty", [&] { return norm(""); }, badDate},
      {"daysSince today", [&] { return std::to_string(daysSince(isoDaysFromToday(0))); }, "0"},
      {"daysSince ten days ago", [&] { return std::to_string(daysSince(isoDaysFromToday(-10))); },
       "10"},
      {"daysSince future", [&] { return std::to_string(daysSince(isoDaysFromToday(3))); }, "-3"},
      {"daysSince unreadable", [&] { return std::to_string(daysSince("13.07.2026")); }, "0"},
      {"atoiSafe decimal comma", [&] { return std::to_string(atoiSafe("2,5")); }, "2"},
      {"atoiSafe point, blanks", [&] { return std::to_string(atoiSafe(" 12.9 ")); }, "12"},
      {"atoiSafe empty", [&] { return std::to_string(atoiSafe("")); }, "0"},
      {"atoiSafe text", [&] { return std::to_string(atoiSafe("iki")); }, "0"},
      {"atoiSafe negative", [&] { return std::to_string(atoiSafe("-3")); }, "-3"},
      {"last day, duration",
       [&] {
         return lastApplicationDay("2026-07-13", Drug{"5", "sure", ""});
       },
       "2026-07-17"},
      {"last day, count every 2 days",
       [&] {
         return lastApplicationDay("2026-07-13", Drug{"3", "sayi", "2"});
       },
       "2026-07-17"},
      {"last day, count without interval",
       [&] {
         return lastApplicationDay("2026-07-13", Drug{"3", "sayi", "0"});
       },
       "2026-07-15"},
      {"last day, one application",
       [&] {
         return lastApplicationDay("2026-07-13", Drug{"1", "sure", ""});
       },
       "2026-07-13"},
      {"last day across a month",
       [&] {
         return lastApplicationDay("2026-07-30", Drug{"5", "sure", ""});
       },
       "2026-08-03"},
      {"last day, span 0",
       [&] {
         return lastApplicationDay("2026-07-13", Drug{"0", "sure", ""});
       },
       ""},
      {"last day, span no number",
       [&] {
         return lastApplicationDay("2026-07-13", Drug{"beş", "sure", ""});
       },
       ""},
      {"last day, bad start",
       [&] {
         return lastApplicationDay("13.07.2026", Drug{"5", "sure", ""});
       },
       ""},
      {"calendar same, with time",
       [&] { return b(sameCalendarDate("13.07.2026 00:00:00", "2026-07-13")); }, "true"},
      {"calendar different", [&] { return b(sameCalendarDate("14.07.2026", "2026-07-13")); },
       "false"},
      {"calendar no readable screen date",
       [&] { return b(sameCalendarDate("tarih yok", "2026-07-13")); }, "true"},
      {"calendar no readable ISO", [&] { return b(sameCalendarDate("13.07.2026", "")); }, "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got(), c.want);
  }
}

}  // namespace
}  // namespace korvane::ministry
