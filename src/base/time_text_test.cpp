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

TEST(ParseRFC3339, OffsetsFractionsAndRefusals) {
  const SystemTime t = sys_days{year{2026} / 3 / 15} + 11h + 30min;
  struct Case {
    const char* text;
    std::optional<SystemTime> want;
  };
  const Case cases[] = {
      {"2026-03-15T14:30:00+03:00", t},
      {"2026-03-15T11:30:00Z", t},
      {"2026-03-15T06:30:00-05:00", t},
      {"2026-03-15T14:30:00.25+03:00", t + 250ms},
      {"", std::nullopt},
      {"2026-03-15 14:30:00+03:00", std::nullopt},
      {"2026-02-30T14:30:00Z", std::nullopt},
      {"2026-03-15T14:30:00", std::nullopt},
      {"2026-03-15T14:30:00+03:00x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseRFC3339(c.text), c.want);
  }
}

}  // namespace
}  // namespace korvane::base
