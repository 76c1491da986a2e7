#include "updater/version.h"

#include <gtest/gtest.h>

namespace korvane::updater {
namespace {

TEST(ParseVer, Table) {
  struct Case {
    const char* text;
    std::array<long long, 3> want;
  } cases[] = {
      {"v0.3.32", {0, 3, 32}},
      {"0.3.32-beta", {0, 3, 32}},
      {"1.2", {1, 2, 0}},
      {"1.2.3.4", {1, 2, 0}},  // the third part "3.4" is not a number
      {"  0.3.33 \n", {0, 3, 33}},
      {"", {0, 0, 0}},
      {"v", {0, 0, 0}},
      {"vv1.2.3", {1, 2, 3}},  // one "v" goes, the part loses the other
      {"1..3", {1, 0, 3}},
      {"rc1.x.7b", {1, 0, 7}},
      {"1.2.3-rc.1", {1, 2, 0}},
      {"99999999999999999999.1.1", {0, 1, 1}},  // out of range reads as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseVer(c.text), c.want);
  }
}

TEST(Newer, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"0.3.32", "0.3.32", false},      {"0.3.33", "0.3.32", true}, {"v0.4", "0.3.32", true},
      {"0.3.9", "0.3.32", false},       {"1.0.0", "0.99.99", true}, {"0.3.32", "0.3.33", false},
      {"0.3.32-beta", "0.3.32", false}, {"", "0.3.32", false},      {"0.3.32", "", true},
      {"0.10.0", "0.9.9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(newer(c.a, c.b), c.want);
  }
}

}  // namespace
}  // namespace korvane::updater
