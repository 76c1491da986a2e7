#include "base/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace korvane::base {
namespace {

using namespace std::chrono;

class TimeText : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) saved_ = tz;
    setenv("TZ", "Europe/Istanbul", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", saved_.c_str(), 1);
    tzset();
  }
  std::string saved_;
};

TEST_F(TimeText, LocalOffsetAndFraction) {
  // 2026-03-15 11:30:00 UTC is 14:30 in Istanbul (+03:00).
  SystemTime t = sys_days{year{2026} / 3 / 15} + 11h + 30min;
  EXPECT_EQ(rfc3339(t), "2026-03-15T14:30:00+03:00");
  EXPECT_EQ(rfc3339Nano(t), "2026-03-15T14:30:00+03:00");
  EXPECT_EQ(rfc3339Nano(t + 250ms), "2026-03-15T14:30:00.25+03:00");
  EXPECT_EQ(rfc3339(t + 250ms), "2026-03-15T14:30:00+03:00");
}

TEST_F(TimeText, UtcIsWrittenWithZ) {
  setenv("TZ", "UTC", 1);
  tzset();
  SystemTime t = sys_days{year{2026} / 1 / 2};
  EXPECT_EQ(rfc3339(t), "2026-01-02T00:00:00Z");
}

}  // namespace
}  // namespace korvane::base
