// The ministry profile belongs to one session at a time, and no browser of
// the agent outlives Close or the agent itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/testing/log_capture.h"
#include "cdp/test_util.h"
#include "ministry/errors.h"
#include "ministry/session.h"

namespace korvane::ministry {
namespace {

using namespace std::chrono_literals;
using cdp::testing::kWait;

// Browsers started here resolve every host to nothing: no traffic leaves.
const char* kNoNetwork = "--host-resolver-rules=MAP * ~NOTFOUND ";

// The first line the helper writes, or what it wrote before ending or the
// deadline.
std::string readLine(int fd) {
  auto deadline = std::chrono::steady_clock::now() + kWait;
  std::string line;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return line;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line;
    char c;
    if (::read(fd, &c, 1) <= 0 || c == '\n') return line;
    line.push_back(c);
  }
}

// Kills and reaps the helper when a check ends the test early.
struct HelperGuard {
  platform::Pid pid = 0;
  ~HelperGuard() {
    if (pid == 0) return;
    (void)platform::kill(pid);
    (void)platform::waitChild(pid, kWait);
  }
};

class SessionProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv(cdp::kBrowserArgsEnv, kNoNetwork, 1);
    profile_ = cdp::testing::scratchDir("ministry-profile");
    ASSERT_FALSE(profile_.empty());
  }
  void TearDown() override {
    ::unsetenv(cdp::kBrowserArgsEnv);
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
    std::filesystem::remove(profile_ + ".lock", ec);
    std::filesystem::remove(profile_ + ".browser-pids", ec);
  }

  void configure(Session& s) {
    s.UserDataDir = profile_;
    s.Headless = true;
    s.BrowserPath = cdp::testing::browserPath();
    s.limits.lockRelease = 200ms;
  }

  std::string profile_;
};

TEST_F(SessionProfileTest, CloseEndsTheBrowserAndReleasesTheProfile) {
  Session s;
  configure(s);
  base::testing::LogCapture log;
  auto st = s.Open(cdp::testing::waitCtx());
  ASSERT_TRUE(st) << st.error().message();
  // The seam is loud: one line per browser start, naming it.
  EXPECT_EQ(log.containing(cdp::kBrowserArgsEnv).size(), 1u);
  EXPECT_TRUE(log.has(fmt::format("[ministry] tarayıcı: {} | profil: {} | headless=true",
                                  cdp::testing::browserPath(), profile_)));
  EXPECT_EQ(s.currentURL(), "about:blank");
  EXPECT_TRUE(std::filesystem::exists(profile_ + ".lock"));
  platform::Pid pid = s.browser()->pid();
  ASSERT_TRUE(platform::alive(pid));

  s.Close();
  EXPECT_FALSE(platform::alive(pid));
  EXPECT_EQ(cdp::testing::leftoversOf(profile_), std::vector<platform::Pid>{});
  EXPECT_FALSE(std::filesystem::exists(profile_ + ".lock"));
  EXPECT_FALSE(std::filesystem::exists(profile_ + ".browser-pids"));
  EXPECT_EQ(s.currentURL(), "");
  s.Close();  // again: nothing left to do
}

TEST_F(SessionProfileTest, WithoutTheSeamTheCommandLineHasNoExtraSwitches) {
  ::unsetenv(cdp::kBrowserArgsEnv);
  Session s;
  configure(s);
  base::testing::LogCapture log;
  auto st = s.Open(cdp::testing::waitCtx());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(log.containing(cdp::kBrowserArgsEnv).empty());
  auto args = platform::commandLineOf(s.browser()->pid());
  ASSERT_TRUE(args);
  for (const auto& a : *args) {
    EXPECT_FALSE(a.starts_with("--host-resolver-rules")) << a;
    EXPECT_FALSE(a.starts_with("--remote-debugging-port")) << a;  // pipe only
  }
  s.Close();
}

TEST_F(SessionProfileTest, TheSeamCannotOpenADevToolsPort) {
  ::setenv(cdp::kBrowserArgsEnv, "--remote-debugging-port=0 --host-resolver-rules=MAP * ~NOTFOUND",
           1);
  Session s;
  configure(s);
  base::testing::LogCapture log;
  auto st = s.Open(cdp::testing::waitCtx());
  ASSERT_TRUE(st) << st.error().message();
  auto lines = log.containing(cdp::kBrowserArgsEnv);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(
      "başlatılıyor: --host-resolver-rules=MAP * ~NOTFOUND (yok sayılan, tarayıcı port açmaz: "
      "--remote-debugging-port=0)"))
      << lines[0];
  auto args = platform::commandLineOf(s.browser()->pid());
  ASSERT_TRUE(args);
  EXPECT_EQ(std::count(args->begin(), args->end(), "--host-resolver-rules=MAP * ~NOTFOUND"), 1);
  for (const auto& a : *args)
    EXPECT_FALSE(a.starts_with("--remote-debugging-port")) << a;
  s.Close();
}

TEST_F(SessionProfileTest, FailedLaunchReportsTheBrowserAndReleasesTheProfile) {
  Session s;
  configure(s);
  s.BrowserPath = "/bin/false";  // ends at once without a word
  base::testing::LogCapture log;
  auto st = s.Open(cdp::testing::waitCtx());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("tarayıcı başlatılamadı (/bin/false): "))
      << st.error().message();
  EXPECT_TRUE(st.error().message().ends_with(
      " — tarayıcı çıktısı: (tarayıcı hiç çıktı vermeden kapandı — genellikle aynı profili tutan "
      "başka bir tarayıcı süreci vardır)"))
      << st.error().message();
  // No browser of this profile was running, so there was no second try.
  EXPECT_TRUE(log.containing("yeniden deneniyor").empty());
  EXPECT_EQ(s.browser(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(profile_ + ".lock"));
  s.Close();
}

TEST_F(SessionProfileTest, OrphanBrowserOnTheProfileIsSweptAndTheLaunchRetried) {
  // A browser on the profile that no lock or pid list knows of, as a crashed
  // agent can leave behind.
  auto orphan =
      cdp::Browser::Launch(cdp::testing::waitCtx(), cdp::testing::testLaunchOptions(profile_));
  ASSERT_TRUE(orphan) << orphan.error().message();
  platform::Pid orphanPid = (*orphan)->pid();

  Session s;
  configure(s);
  base::testing::LogCapture log;
  auto st = s.Open(cdp::testing::waitCtx());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(log.containing("tarayıcı süreci temizlendi → başlatma yeniden deneniyor").size(), 1u)
      << ::testing::PrintToString(log.lines());
  EXPECT_FALSE(platform::alive(orphanPid));
  EXPECT_EQ(s.currentURL(), "about:blank");
  s.Close();
  (*orphan)->close();
  EXPECT_EQ(cdp::testing::leftoversOf(profile_), std::vector<platform::Pid>{});
}

TEST_F(SessionProfileTest, ProfileHeldByAnotherAgentIsBusyAndItsBrowserDiesWithIt) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  platform::ChildSpec spec;
  spec.executable = KORVANE_SESSION_HELPER;
  spec.args = {profile_, cdp::testing::browserPath()};
  spec.stdoutHandle = fds[1];
  auto helper = platform::startChild(spec);
  ::close(fds[1]);
  HelperGuard guard;
  if (helper) guard.pid = *helper;
  std::string report = helper ? readLine(fds[0]) : "";
  ::close(fds[0]);
  ASSERT_TRUE(helper) << helper.error().message();
  ASSERT_TRUE(!report.empty() && report.find_first_not_of("0123456789") == std::string::npos)
      << "helper reported: " << report;
  platform::Pid browserPid = std::stoll(report);
  ASSERT_TRUE(platform::alive(browserPid));

  Session s;
  configure(s);
  s.LockWait = 1s;
  auto st = s.Open(cdp::testing::waitCtx());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrProfileBusy)) << st.error().message();
  EXPECT_TRUE(st.error().is(browserlock::ErrBusy));
  EXPECT_EQ(s.browser(), nullptr);
  EXPECT_TRUE(platform::alive(browserPid));  // the other agent's browser is left alone

  ASSERT_TRUE(platform::kill(*helper));
  EXPECT_EQ(platform::waitChild(*helper, kWait), 128 + SIGKILL);
  guard.pid = 0;
  auto left = cdp::testing::leftoversOf(profile_);
  EXPECT_FALSE(platform::alive(browserPid));
  EXPECT_EQ(left, std::vector<platform::Pid>{});
  // Survivors carry this run's own profile: ending them harms no one else.
  for (auto pid : left)
    (void)platform::kill(pid);
}

}  // namespace
}  // namespace korvane::ministry
