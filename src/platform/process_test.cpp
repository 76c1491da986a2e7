#include "platform/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "platform/process_test_util.h"

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;
using testutil::kDeadline;
using testutil::Pipe;

ChildSpec shell(const std::string& script) {
  ChildSpec spec;
  spec.executable = "/bin/sh";
  spec.args = {"-c", script};
  return spec;
}

// Runs a shell script with its stdout on a pipe; returns what it printed and
// its exit status.
std::pair<std::string, int> runShell(ChildSpec spec) {
  Pipe out;
  spec.stdoutHandle = out.w;
  auto pid = startChild(spec);
  EXPECT_TRUE(pid.has_value()) << (pid ? "" : pid.error().message());
  if (!pid) return {"", -1};
  out.closeWrite();
  std::string text = out.readAll();
  auto status = waitChild(*pid, kDeadline);
  EXPECT_TRUE(status.has_value());
  return {text, status.value_or(-1)};
}

TEST(StartChild, ExitStatusEnvironmentAndWorkDir) {
  testutil::TempDir dir;
  ChildSpec spec = shell("echo \"$KORVANE_PROBE|$(pwd)\"; exit 7");
  spec.extraEnv = {{"KORVANE_PROBE", "değer 1"}};
  spec.workDir = dir.path();
  auto [text, status] = runShell(spec);
  EXPECT_EQ(text, "değer 1|" + dir.path() + "\n");
  EXPECT_EQ(status, 7);
}

TEST(StartChild, ExtraEnvironmentReplacesInheritedValue) {
  setenv("KORVANE_PROBE_INHERITED", "eski", 1);
  ChildSpec spec =
      shell("echo \"$KORVANE_PROBE_INHERITED\"; env | grep -c ^KORVANE_PROBE_INHERITED=");
  spec.extraEnv = {{"KORVANE_PROBE_INHERITED", "yeni"}};
  auto [text, status] = runShell(spec);
  unsetenv("KORVANE_PROBE_INHERITED");
  EXPECT_EQ(text, "yeni\n1\n");
  EXPECT_EQ(status, 0);
}

// Each case places pipe write ends on child slots; `sources` are the fd
// numbers the parent's ends are moved to first, so the cases include sources
// that sit on another mapping's target slot.
TEST(StartChild, InheritedHandlesLandOnTheirSlots) {
  struct Case {
    const char* name;
    std::vector<int> targets;
    std::vector<int> sources;
  };
  // Source numbers: -1 is wherever pipe2 put the end; kA and kB are two
  // numbers free in this process once the pipes exist (the shell addresses
  // only single digits).
  constexpr int kA = -10, kB = -11;
  const std::vector<Case> cases = {
      {"one pipe on fd 3", {3}, {-1}},
      {"two pipes on 3 and 4", {3, 4}, {-1, -1}},
      {"sources swapped onto each other's slots", {kA, kB}, {kB, kA}},
      {"source already on its own slot", {kA}, {kA}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pipe> pipes(c.targets.size());
    std::vector<int> free;
    for (int fd = 3; fd <= 9 && free.size() < 2; ++fd) {
      if (fcntl(fd, F_GETFD) == -1) free.push_back(fd);
    }
    ASSERT_EQ(free.size(), 2u) << "no two free descriptors below 10";
    auto resolve = [&](int& fd) {
      if (fd == kA) fd = free[0];
      if (fd == kB) fd = free[1];
    };
    for (auto& t : c.targets)
      resolve(t);
    for (auto& s : c.sources)
      resolve(s);
    for (size_t i = 0; i < pipes.size(); ++i) {
      if (c.sources[i] >= 0) pipes[i].moveWriteTo(c.sources[i]);
    }
    std::string script;
    ChildSpec spec;
    for (size_t i = 0; i < pipes.size(); ++i) {
      script += fmt::format("echo slot{} >&{}; ", c.targets[i], c.targets[i]);
      spec.inherit.push_back({c.targets[i], pipes[i].w});
    }
    spec.executable = "/bin/sh";
    spec.args = {"-c", script};
    auto pid = startChild(spec);
    ASSERT_TRUE(pid.has_value()) << pid.error().message();
    for (auto& p : pipes)
      p.closeWrite();
    for (size_t i = 0; i < pipes.size(); ++i) {
      EXPECT_EQ(pipes[i].readAll(), fmt::format("slot{}\n", c.targets[i]));
    }
    EXPECT_EQ(waitChild(*pid, kDeadline), 0);
  }
}

TEST(StartChild, OtherDescriptorsDoNotReachTheChild) {
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // deliberately without close-on-exec
  auto [text, status] = runShell(shell(
      fmt::format("for fd in {} {}; do [ -e /proc/$$/fd/$fd ] && echo open || echo closed; done",
                  leaky[0], leaky[1])));
  close(leaky[0]);
  close(leaky[1]);
  EXPECT_EQ(text, "closed\nclosed\n");
  EXPECT_EQ(status, 0);
}

TEST(StartChild, MissingExecutableIsAnError) {
  ChildSpec spec;
  spec.executable = "/nonexistent/korvane-probe";
  auto pid = startChild(spec);
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().message(),
            "fork/exec /nonexistent/korvane-probe: no such file or directory");
  EXPECT_TRUE(pid.error().is(base::ErrNotExist));
}

TEST(StartChild, RejectsSlotsThatCollide) {
  Pipe p;
  for (auto inherit :
       std::vector<std::vector<InheritedHandle>>{{{1, p.w}}, {{3, p.w}, {3, p.r}}, {{3, -1}}}) {
    ChildSpec spec = shell("true");
    spec.inherit = inherit;
    EXPECT_FALSE(startChild(spec).has_value());
  }
}

TEST(StartChild, ChildDiesWithItsParent) {
  // An intermediate process starts the child and exits; the child must not
  // outlive it.
  Pipe report;
  pid_t mid = fork();
  ASSERT_GE(mid, 0);
  if (mid == 0) {
    ChildSpec spec;
    spec.executable = testutil::sleepPath();
    spec.args = {"1000"};
    auto pid = startChild(spec);
    Pid v = pid ? *pid : -1;
    ssize_t n = write(report.w, &v, sizeof v);
    _exit(n == sizeof v ? 0 : 1);
  }
  report.closeWrite();
  Pid child = -1;
  ASSERT_EQ(read(report.r, &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ASSERT_GT(child, 0);
  int st = 0;
  ASSERT_EQ(waitpid(mid, &st, 0), mid);
  EXPECT_TRUE(testutil::eventually([&] { return !alive(child); }))
      << "child " << child << " outlived its parent";
  if (alive(child)) (void)kill(child);
}

TEST(WaitChild, TimesOutWhileRunningAndReportsTheKillingSignal) {
  ChildSpec spec;
  spec.executable = testutil::sleepPath();
  spec.args = {"1000"};
  auto pid = startChild(spec);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(waitChild(*pid, 10ms), std::nullopt);
  EXPECT_TRUE(alive(*pid));
  ASSERT_TRUE(kill(*pid).has_value());
  EXPECT_EQ(waitChild(*pid, kDeadline), 128 + SIGKILL);
  EXPECT_FALSE(alive(*pid));
  EXPECT_EQ(waitChild(*pid, 10ms), -1) << "a reaped child is no longer ours";
}

}  // namespace
}  // namespace korvane::platform
