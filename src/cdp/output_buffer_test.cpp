#include "cdp/output_buffer.h"

#include <gtest/gtest.h>

namespace korvane::cdp {
namespace {

TEST(OutputBuffer, KeepsTheNewestBytesInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::string kept;
    bool truncated;
  };
  const Case cases[] = {
      {"fits", {"ab", "cd"}, "abcd", false},
      {"exactly full", {"abcdef", "gh"}, "abcdefgh", false},
      {"wraps once", {"abcdef", "ghij"}, "cdefghij", true},
      {"wraps many times in small pieces", {"abc", "def", "ghi", "jkl", "mno"}, "hijklmno", true},
      {"one write larger than the buffer", {"xy", "0123456789"}, "23456789", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutputBuffer b(8);
    for (const auto& w : c.writes)
      b.append(w);
    EXPECT_EQ(b.text(), c.kept);
    EXPECT_EQ(b.truncated(), c.truncated);
  }
}

}  // namespace
}  // namespace korvane::cdp
