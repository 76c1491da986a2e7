#include "base/text.h"

#include <gtest/gtest.h>

namespace korvane::base {
namespace {

using namespace std::chrono_literals;

TEST(Text, DurationTextMatchesGo) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},       {1ns, "1ns"},
      {1500ns, "1.5µs"}, {250ms, "250ms"},
      {1s, "1s"},        {1500ms, "1.5s"},
      {90s, "1m30s"},    {2h, "2h0m0s"},
      {-5s, "-5s"},      {3661001ms, "1h1m1.001s"},
      {120s, "2m0s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(durationText(c.d), c.want);
  }
}

TEST(Text, ParseDurationAcceptsGoForms) {
  struct Case {
    const char* in;
    std::optional<std::chrono::nanoseconds> want;
  } cases[] = {
      {"1m30s", 90s},       {"3m", 180s},        {"250ms", 250ms},       {"1.5h", 90min},
      {"0", 0ns},           {"-2s", -2s},        {"10", std::nullopt},   {"", std::nullopt},
      {"1x", std::nullopt}, {"s", std::nullopt}, {"1h30", std::nullopt}, {"2us", 2us},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parseDuration(c.in), c.want);
  }
}

TEST(Text, QuoteMatchesGo) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\n\ttab\r", "\"line\\n\\ttab\\r\""},
      {"Köpek", "\"Köpek\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"\xff", "\"\\xff\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(quote(c.in), c.want);
  }
}

TEST(Text, TrimSpaceKeepsInnerSpaces) {
  EXPECT_EQ(trimSpace("  a b \r\n"), "a b");
  EXPECT_EQ(trimSpace("\xC2\xA0x\xC2\xA0"), "x");
  EXPECT_EQ(trimSpace(" \t "), "");
}

TEST(Text, BlankControlsLeavesOnlyTextOnOneLine) {
  EXPECT_EQ(blankControls("a\rb\nc\td\x7f"
                          "e\xc2\x85"
                          "f\x1b"),
            "a b c d e f ");
  EXPECT_EQ(blankControls("Çağrı Şükrü\xc2\xa0Öztürk"), "Çağrı Şükrü\xc2\xa0Öztürk");
}

TEST(Text, JoinPutsTheSeparatorBetween) {
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(join({"a"}, ", "), "a");
  EXPECT_EQ(join({"a", "", "c"}, ", "), "a, , c");
}

TEST(Text, CutUTF8EndsOnACharacterBoundary) {
  const std::string s = "aşı";  // a, ş (2 bytes), ı (2 bytes)
  EXPECT_EQ(cutUTF8(s, 10), s);
  EXPECT_EQ(cutUTF8(s, 5), s);
  EXPECT_EQ(cutUTF8(s, 4), "aş");
  EXPECT_EQ(cutUTF8(s, 2), "a");
  EXPECT_EQ(cutUTF8(s, 0), "");
}

TEST(Text, SplitKeepsEmptyPieces) {
  auto parts = split("a||b|", '|');
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[1], "");
  EXPECT_EQ(parts[3], "");
  EXPECT_EQ(split("", ',').size(), 1u);
}

}  // namespace
}  // namespace korvane::base
