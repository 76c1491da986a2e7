// Live mode's pieces in-process: the session rule for opening the console,
// the retry seam and the console port retry.
#include "app/live_mode.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "base/log.h"
#include "base/testing/log_capture.h"

namespace korvane::app {
namespace {

TEST(LiveMode, InteractiveSessions) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool want;
  };
  std::vector<Case> cases = {
      {"nothing set", {}, false},
      {"desktop session name", {{"SESSIONNAME", "Console"}}, true},
      {"service session", {{"SESSIONNAME", "Services"}}, false},
      {"service session in other case", {{"SESSIONNAME", "sERVICES"}, {"DISPLAY", ":0"}}, false},
      {"empty session name, no display", {{"SESSIONNAME", ""}}, false},
      {"X display", {{"DISPLAY", ":0"}}, true},
      {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {"empty display", {{"DISPLAY", ""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto get = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(isInteractive(get), c.want);
  }
  EXPECT_FALSE(installedAsLogonTask());
}

TEST(LiveMode, RetrySeamFromEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    int attempts;
    std::chrono::milliseconds interval;
  };
  using std::chrono::milliseconds;
  for (const auto& c : std::vector<Case>{{nullptr, 30, milliseconds(2000)},
                                         {"3x100ms", 3, milliseconds(100)},
                                         {"1x2s", 1, milliseconds(2000)},
                                         {"garbage", 30, milliseconds(2000)},
                                         {"0x1s", 30, milliseconds(2000)},
                                         {"5xsoon", 30, milliseconds(2000)}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("KORVANE_UI_RETRY", c.value, 1);
    } else {
      unsetenv("KORVANE_UI_RETRY");
    }
    auto o = liveOptionsFromEnv();
    EXPECT_EQ(o.uiAttempts, c.attempts);
    EXPECT_EQ(o.uiRetryInterval, c.interval);
  }
  unsetenv("KORVANE_UI_RETRY");
}

TEST(LiveMode, ConsolePortRetryLogsOnceAndGivesUp) {
  base::testing::LogCapture log;
  auto first = listenUIWithRetry(0, 1, std::chrono::milliseconds(0));
  ASSERT_TRUE(first);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(*first, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);

  EXPECT_FALSE(listenUIWithRetry(port, 3, std::chrono::milliseconds(10)));
  close(*first);
  auto again = listenUIWithRetry(port, 3, std::chrono::milliseconds(10));
  EXPECT_TRUE(again);
  if (again) close(*again);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             fmt::format("UI portu {} meşgul, boşalması bekleniyor…", port)});
}

}  // namespace
}  // namespace korvane::app
