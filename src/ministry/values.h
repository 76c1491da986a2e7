// Value and date helpers the form steps share: decimal and date
// comparisons, ministry date forms, day counts. Pure; thread-safe. Dates
// are calendar dates in the local time zone.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::ministry {

// Equal as decimals ("," read as "."), within 0.000001; texts that do not
// both parse are compared trimmed.
bool sameDecimal(std::string_view a, std::string_view b);

struct MinistryDate {
  std::string screen;  // "13.07.2026"
  std::string iso;     // "2026-07-13"
};

// Reads "2026-07-13" or "13.07.2026" (two-digit day and month). Error:
// "tarih formatı anlaşılmadı (bekleniyor: 2026-07-13 veya 13.07.2026)".
base::Result<MinistryDate> normalizeMinistryDate(std::string_view v);

// Whole days from the ISO date to today (local midnights); 0 when it does
// not parse, negative for a future date.
int daysSince(std::string_view iso);

// The integer before the first "," or "." of the trimmed text; 0 when that
// fails.
int atoiSafe(std::string_view s);

// The last day a drug is given, from its start date and its Span, SpanType
// ("sayi": Span applications every DayPer days) and DayPer; empty when the
// start does not parse or Span is not positive.
std::string lastApplicationDayOf(std::string_view startISO, std::string_view span,
                                 std::string_view spanType, std::string_view dayPer);

// The same for any drug record with the fields Span, SpanType and DayPer.
template <typename Drug>
std::string lastApplicationDay(std::string_view startISO, const Drug& drug) {
  return lastApplicationDayOf(startISO, drug.Span, drug.SpanType, drug.DayPer);
}

// Whether the first word of the screen text (day.month.year) and the ISO
// date name the same day; true when either cannot be read.
bool sameCalendarDate(std::string_view screen, std::string_view iso);

}  // namespace korvane::ministry
