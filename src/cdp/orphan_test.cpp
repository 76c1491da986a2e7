// No browser outlives the agent that started it: a stand-in agent
// (cdp_orphan_helper, a clean single-threaded process rather than a fork of
// this one) starts a real browser and is then killed with SIGKILL, which
// gives it no chance to close anything.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "cdp/test_util.h"

namespace korvane::cdp {
namespace {

using testing::kWait;

// Processes whose environment holds exactly `entry` ("NAME=value"). The
// browser's crash handlers name no profile directory but inherit its
// environment.
std::vector<platform::Pid> processesWithEnv(const std::string& entry) {
  std::vector<platform::Pid> found;
  for (const auto& p : platform::listProcesses()) {
    std::ifstream in(fmt::format("/proc/{}/environ", p.pid), std::ios::binary);
    std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < env.size()) {
      size_t end = env.find('\0', start);
      if (end == std::string::npos) end = env.size();
      if (std::string_view(env).substr(start, end - start) == entry) {
        found.push_back(p.pid);
        break;
      }
      start = end + 1;
    }
  }
  return found;
}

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
    ssize_t got = ::read(fd, &c, 1);
    if (got <= 0 || c == '\n') return line;
    line.push_back(c);
  }
}

std::string describe(const std::vector<platform::Pid>& pids) {
  std::string out;
  for (auto pid : pids) {
    auto args = platform::commandLineOf(pid);
    out += fmt::format("\n  {} {}", pid, args && !args->empty() ? (*args)[0] : "?");
  }
  return out;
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

TEST(OrphanedBrowser, NothingOutlivesAnAgentKilledWithSigkill) {
  const char* modes[] = {
      "page",    // launched, first page attached and evaluated
      "thread",  // launched from a worker thread that has ended since
      "child",   // another long-lived child of the agent started after the browser
  };
  for (const char* how : modes) {
    SCOPED_TRACE(how);
    std::string profile = testing::scratchDir("orphan");
    ASSERT_FALSE(profile.empty());
    std::string marker = fmt::format("{}-{}", ::getpid(),
                                     std::filesystem::path(profile).filename().string());
    std::string envEntry = "KORVANE_ORPHAN_MARK=" + marker;

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    platform::ChildSpec spec;
    spec.executable = KORVANE_ORPHAN_HELPER;
    spec.args = {how, testing::browserPath(), profile, marker};
    spec.stdoutHandle = fds[1];
    auto helper = platform::startChild(spec);
    ::close(fds[1]);
    HelperGuard guard;
    if (helper) guard.pid = *helper;
    std::string report = helper ? readLine(fds[0]) : "";
    ::close(fds[0]);
    ASSERT_TRUE(helper) << helper.error().message();

    platform::Pid browserPid = 0;
    ASSERT_TRUE(!report.empty() && report.find_first_not_of("0123456789") == std::string::npos)
        << "helper reported: " << report;
    browserPid = std::stoll(report);
    ASSERT_TRUE(platform::alive(browserPid));
    EXPECT_FALSE(testing::processesMentioning(profile).empty());
    if (std::string_view(how) == "child") {
      // The browser and the extra child both carry the mark.
      EXPECT_GE(processesWithEnv(envEntry).size(), 2u) << describe(processesWithEnv(envEntry));
    }

    ASSERT_TRUE(platform::kill(*helper));
    EXPECT_EQ(platform::waitChild(*helper, kWait), 128 + SIGKILL);
    guard.pid = 0;

    auto ctx = testing::waitCtx();
    auto leftovers = [&] {
      auto left = testing::processesMentioning(profile);
      for (auto pid : processesWithEnv(envEntry)) {
        if (std::find(left.begin(), left.end(), pid) == left.end()) left.push_back(pid);
      }
      return left;
    };
    auto left = leftovers();
    while (!left.empty() && ctx.sleepFor(std::chrono::milliseconds(50))) left = leftovers();
    EXPECT_FALSE(platform::alive(browserPid));
    EXPECT_EQ(left, std::vector<platform::Pid>{}) << describe(left);
    // Survivors carry this run's own profile or mark: they descend from the
    // helper started here, so ending them harms no one else's processes.
    for (auto pid : left) (void)platform::kill(pid);
    std::error_code ec;
    std::filesystem::remove_all(profile, ec);
  }
}

}  // namespace
}  // namespace korvane::cdp
