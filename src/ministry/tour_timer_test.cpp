#include "ministry/tour_timer.h"

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"

namespace korvane::ministry {
namespace {

using namespace std::chrono;

TEST(FmtDur, MillisecondsBelowASecondThenSecondsWithTwoDecimals) {
  struct Case {
    nanoseconds d;
    std::string want;
  };
  const Case cases[] = {
      {0ns, "0ms"},  {999ms, "999ms"},  {999999us, "999ms"}, {250ms, "250ms"},
      {1s, "1.00s"}, {1500ms, "1.50s"}, {12500ms, "12.50s"}, {90s, "90.00s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(fmtDur(c.d), c.want);
  }
}

TEST(TourTimer, SummaryRanksTheEightSlowest) {
  base::testing::LogCapture log;
  tourTimer t;
  for (int i = 1; i <= 12; ++i)
    t.mark("adım " + std::to_string(i), milliseconds(i * 100));
  log.clear();
  t.summary();
  auto lines = log.starting("[dryrun] ⏱ ");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_TRUE(lines[0].starts_with("[dryrun] ⏱ ── SÜRE ÖZETİ ── toplam ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(", 12 adım")) << lines[0];
  // Labels are padded to 34 characters (code points, "ı" counts once).
  EXPECT_EQ(lines[1], "[dryrun] ⏱   1) adım 12" + std::string(34 - 7, ' ') + " 1.20s");
  EXPECT_EQ(lines[8], "[dryrun] ⏱   8) adım 5" + std::string(34 - 6, ' ') + " 500ms");
}

TEST(TourTimer, NoStepsNoSummary) {
  base::testing::LogCapture log;
  tourTimer t;
  t.summary();
  EXPECT_TRUE(log.lines().empty());
}

TEST(TourTimer, StepRecordsItsLabelAndLogs) {
  base::testing::LogCapture log;
  tourTimer t;
  auto stop = t.step("ilaç ekle");
  stop();
  ASSERT_EQ(t.steps().size(), 1u);
  EXPECT_EQ(t.steps()[0].label, "ilaç ekle");
  EXPECT_EQ(log.starting("[dryrun] ⏱ ilaç ekle: ").size(), 1u);
}

TEST(TourTimer, AbsentTimerNeitherRecordsNorLogs) {
  base::testing::LogCapture log;
  mark(nullptr, "postback: x", 5ms);
  step(nullptr, "adım")();
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace korvane::ministry
