#include "base/testing/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace korvane::base::testing {
namespace {

using namespace std::chrono_literals;

// Generous: the lines come from another thread on a loaded machine.
constexpr auto kDeadline = 30s;
// For waits that must not be met; short because they always run out.
constexpr auto kNoWait = 10ms;

TEST(LogCapture, KeepsTextWithoutTimePrefixOrLineFeed) {
  LogCapture log;
  logf("önizleme: sample={}", "S1");
  logf("cihaz: {} mod={}", "Hem", "passive");
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"önizleme: sample=S1", "cihaz: Hem mod=passive"}));
  EXPECT_TRUE(log.has("cihaz: Hem mod=passive"));
  EXPECT_FALSE(log.has("cihaz: Hem"));
  EXPECT_EQ(log.starting("cihaz: "), (std::vector<std::string>{"cihaz: Hem mod=passive"}));
  EXPECT_EQ(log.containing("mod="), (std::vector<std::string>{"cihaz: Hem mod=passive"}));

  log.clear();
  EXPECT_TRUE(log.lines().empty());
  logf("sonra");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"sonra"}));
}

TEST(LogCapture, WaitsForLinesWrittenByAnotherThread) {
  struct Case {
    const char* name;
    bool containing;  // waitForContaining instead of waitFor
    std::string text;
    size_t n;
    bool met;
  };
  const Case cases[] = {
      {"prefix, once", false, "[A] bağlandı", 1, true},
      {"prefix, twice", false, "[A] bağlandı", 2, true},
      {"prefix, more than logged", false, "[A] bağlandı", 3, false},
      {"middle text is no prefix", false, "bağlandı", 1, false},
      {"middle text, contained", true, "bağlandı", 2, true},
      {"contained, more than logged", true, "bağlandı", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::thread writer([] {
      logf("[A] bağlandı: {}", 1);
      logf("[A] bağlandı: {}", 2);
    });
    auto timeout =
        c.met ? std::chrono::milliseconds(kDeadline) : std::chrono::milliseconds(kNoWait);
    if (!c.met) writer.join();  // everything logged before the wait that must fail
    bool got = c.containing ? log.waitForContaining(c.text, c.n, timeout)
                            : log.waitFor(c.text, c.n, timeout);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(got, c.met);
  }
}

}  // namespace
}  // namespace korvane::base::testing
