#include "hl7/fields.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::hl7 {
namespace {

TEST(Component, Indexes) {
  struct Case {
    std::string field;
    int index;
    std::string want;
  };
  const Case cases[] = {
      {"6690-2^WBC^LN", 0, "6690-2"},
      {"6690-2^WBC^LN", 1, "WBC"},
      {"6690-2^WBC^LN", 2, "LN"},
      {"6690-2^WBC^LN", 3, ""},
      {"6690-2^WBC^LN", -1, ""},
      {"6690-2^WBC^LN", 1000, ""},
      {"plain", 0, "plain"},
      {"plain", 1, ""},
      {"", 0, ""},
      {"^^x^", 2, "x"},
      {"^^x^", 3, ""},
      {" a ^ b ", 1, " b "},
      {"a&b^c", 0, "a&b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + " #" + std::to_string(c.index));
    EXPECT_EQ(Component(c.field, c.index), c.want);
  }
}

TEST(FirstRepeat, Cases) {
  struct Case {
    std::string field, want;
  };
  const Case cases[] = {{"H~L", "H"}, {"H^x~L^y", "H^x"}, {"N", "N"}, {"~L", ""}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(FirstRepeat(c.field), c.want);
  }
}

TEST(StripMLLP, Cases) {
  struct Case {
    const char* name;
    std::string raw, want;
  };
  const Case cases[] = {
      {"framed", "\x0bMSH|a\rPID|b\x1c\r", "MSH|a\rPID|b"},
      {"leading space stays", "\x0b MSH|a\x1c\r", " MSH|a"},
      {"trailing space stays", "MSH|a \r\n", "MSH|a "},
      {"line ends both sides", "\r\n\x0b\r\nMSH\r\n\x1c\x1c\r\n", "MSH"},
      {"only framing", "\x0b\r\n\x1c", ""},
      {"end byte not removed at start", "\x1cMSH\x0b", "\x1cMSH\x0b"},
      {"inner bytes untouched", "A\x0b\x1c\rB", "A\x0b\x1c\rB"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StripMLLP(c.raw), c.want);
  }
}

}  // namespace
}  // namespace korvane::hl7
