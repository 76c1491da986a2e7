#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <thread>

#include "base/file.h"
#include "base/text.h"
#include "platform/process.h"
#include "platform/process_test_util.h"

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;
using testutil::eventually;
using testutil::FakeBrowser;
using testutil::kDeadline;
using testutil::Pipe;
using testutil::TempDir;

std::optional<ProcessInfo> findProcess(Pid pid) {
  for (const auto& p : listProcesses()) {
    if (p.pid == pid) return p;
  }
  return std::nullopt;
}

TEST(ListProcesses, FindsAStartedChildWithParentAndFullName) {
  TempDir dir;
  // Longer than the kernel's 15-character process name.
  FakeBrowser child(dir.path(), "korvane-fake-browser-long", {"--flag"});
  ASSERT_GT(child.pid(), 0);
  auto found = findProcess(child.pid());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->parentPid, currentPid());
  EXPECT_EQ(found->exeName, "korvane-fake-browser-long");
  auto self = findProcess(currentPid());
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->exeName, "platform_test");
}

TEST(CommandLineOf, GivesEveryArgumentUnsplit) {
  TempDir dir;
  FakeBrowser child(dir.path(), "chromium",
                    {"--user-data-dir=/tmp/Profil Dizini", "", "about:blank"});
  ASSERT_GT(child.pid(), 0);
  auto args = commandLineOf(child.pid());
  ASSERT_TRUE(args.has_value()) << args.error().message();
  std::vector<std::string> want = {dir.path() + "/chromium",
                                   "-c",
                                   "read line",
                                   "chromium",
                                   "--user-data-dir=/tmp/Profil Dizini",
                                   "",
                                   "about:blank"};
  EXPECT_EQ(*args, want);
}

TEST(CommandLineOf, EndedProcessIsAnError) {
  ChildSpec spec;
  spec.executable = "/bin/true";
  auto pid = startChild(spec);
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(waitChild(*pid, kDeadline), 0);
  EXPECT_FALSE(commandLineOf(*pid).has_value());
  EXPECT_FALSE(commandLineOf(0).has_value());
}

TEST(Alive, RunningZombieReapedAndNonProcessIds) {
  TempDir dir;
  FakeBrowser child(dir.path(), "chromium", {});
  ASSERT_GT(child.pid(), 0);
  EXPECT_TRUE(alive(currentPid()));
  EXPECT_TRUE(alive(child.pid()));

  ASSERT_TRUE(kill(child.pid()).has_value());
  // Killed but not reaped: a zombie, which counts as ended.
  ASSERT_TRUE(eventually([&] {
    auto stat = base::readFile(fmt::format("/proc/{}/stat", child.pid()));
    return stat && stat->find(") Z ") != std::string::npos;
  }));
  EXPECT_FALSE(alive(child.pid()));

  Pid liveTid = 0;
  std::atomic<bool> stop{false};
  std::thread t([&] {
    liveTid = static_cast<Pid>(syscall(SYS_gettid));
    while (!stop)
      std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(eventually([&] { return liveTid != 0; }));
  EXPECT_FALSE(alive(liveTid)) << "a thread is not a process";
  stop = true;
  t.join();

  for (Pid bad : {Pid{0}, Pid{-1}, Pid{INT_MAX} + 10}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(alive(bad));
  }
}

TEST(Kill, EndsAChildAndRefusesIdsThatSignalGroups) {
  TempDir dir;
  FakeBrowser child(dir.path(), "chromium", {});
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(kill(child.pid()).has_value());
  EXPECT_EQ(waitChild(child.pid(), kDeadline), 128 + SIGKILL);
  EXPECT_FALSE(kill(child.pid()).has_value()) << "the pid has gone";
  for (Pid bad : {Pid{0}, Pid{-1}, Pid{int64_t{1} << 32} + currentPid()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(kill(bad).has_value());
  }
}

// The detached process waits for a line on its input and then prints; the
// intermediate "agent" process that started it has ended by then, so the
// answer proves it survived.
TEST(StartDetached, SurvivesTheProcessThatStartedIt) {
  Pipe input, output, report;
  pid_t mid = fork();
  ASSERT_GE(mid, 0);
  if (mid == 0) {
    ChildSpec spec;
    spec.executable = "/bin/sh";
    spec.args = {"-c", "read line; echo \"survived $line\""};
    spec.stdinHandle = input.r;
    spec.stdoutHandle = output.w;
    auto pid = startDetached(spec);
    Pid v = pid ? *pid : -1;
    ssize_t n = write(report.w, &v, sizeof v);
    _exit(n == sizeof v ? 0 : 1);
  }
  report.closeWrite();
  output.closeWrite();
  Pid target = -1;
  ASSERT_EQ(read(report.r, &target, sizeof target), static_cast<ssize_t>(sizeof target));
  int st = 0;
  ASSERT_EQ(waitpid(mid, &st, 0), mid);
  ASSERT_GT(target, 0);
  EXPECT_EQ(getsid(static_cast<pid_t>(target)), static_cast<pid_t>(target)) << "own session";
  ASSERT_EQ(write(input.w, "ok\n", 3), 3);
  EXPECT_EQ(output.readAll(), "survived ok\n");
}

// Runs `body` in a forked process, so that state it sets for the whole
// process (the adoptive-parent role, its reaper thread) stays out of the
// test binary; returns what the body reported ("" = passed).
std::string inSubprocess(const std::function<std::string()>& body) {
  Pipe out;
  pid_t pid = fork();
  if (pid == 0) {
    std::string verdict = body();
    ssize_t n = write(out.w, verdict.data(), verdict.size());
    _exit(n == static_cast<ssize_t>(verdict.size()) ? 0 : 1);
  }
  out.closeWrite();
  std::string verdict = out.readAll();
  int st = 0;
  waitpid(pid, &st, 0);
  return verdict;
}

TEST(AdoptOrphans, OrphanedGrandchildIsAdoptedFoundAndReaped) {
  std::string verdict = inSubprocess([]() -> std::string {
    if (auto st = adoptOrphans(); !st) return st.error().message();
    Pipe out;
    ChildSpec spec;
    spec.executable = "/bin/sh";
    spec.args = {"-c", "sleep 1000 >/dev/null & echo $!"};
    spec.stdoutHandle = out.w;
    auto sh = startChild(spec);
    if (!sh) return sh.error().message();
    out.closeWrite();
    Pid orphan = std::stoll("0" + std::string(base::trimSpace(out.readAll())));
    if (waitChild(*sh, kDeadline) != 0) return "shell did not end";
    if (orphan <= 0) return "no orphan pid";
    auto info = findProcess(orphan);
    if (!info || info->parentPid != currentPid() || info->exeName != "sleep") {
      (void)kill(orphan);
      return "orphan not adopted by the subprocess";
    }
    if (!kill(orphan)) return "kill failed";
    bool gone = eventually(
        [&] { return !base::readFile(fmt::format("/proc/{}/stat", orphan)).has_value(); });
    return gone ? "" : "orphan not reaped";
  });
  EXPECT_EQ(verdict, "");
}

}  // namespace
}  // namespace korvane::platform
