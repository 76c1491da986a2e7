#include "procguard/procguard.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/file.h"
#include "base/log.h"
#include "platform/browsers.h"
#include "platform/process_test_util.h"

namespace korvane::procguard {
namespace {

using platform::kBrowserExeNames;
using platform::testutil::eventually;
using platform::testutil::FakeBrowser;
using platform::testutil::kDeadline;
using platform::testutil::Pipe;
using platform::testutil::TempDir;

bool contains(const std::vector<Pid>& pids, Pid pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

TEST(SameName, SimpleCaseFoldingOfWholeNames) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"chromium", "chromium", true},
      {"Chromium", "CHROMIUM", true},
      {"msedge", "MsEdge", true},
      {"chrome", "chromium", false},
      {"chrome", "chrome.exe", false},
      {"chrome", "chrom", false},
      {"", "", true},
      {"\xC5\xBF"
       "a",
       "Sa", true},  // long s folds to s
      {"\xE2\x84\xAA"
       "x",
       "kx", true},               // Kelvin sign folds to k
      {"\xC3\x9F", "ss", false},  // sharp s has only a full folding
      {"\xC4\xB0", "i", false},   // capital dotted I: no simple folding
      {"\xC4\xB1", "I", false},   // small dotless i: none either
      {"\xC3\x87"
       "ROME",
       "\xC3\xA7rome", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} / {}", c.a, c.b));
    EXPECT_EQ(SameName(c.a, c.b), c.same);
    EXPECT_EQ(SameName(c.b, c.a), c.same);
  }
}

// A fake browser named "Chromium" that starts a "chromium" helper of its
// own (as a browser starts renderers) and then waits on its input. The
// helper reads the same input, so it ends when the test closes it.
class BrowserTree : public ::testing::Test {
 protected:
  void SetUp() override {
    auto helper = std::filesystem::path(dir_.path()) / "chromium";
    std::filesystem::copy_file("/bin/sh", helper);
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    ChildSpec spec;
    spec.executable = copyAs("Chromium");
    spec.args = {"-c",
                 // An asynchronous command's input is /dev/null unless
                 // redirected from another descriptor.
                 fmt::format("exec 3<&0; \"{}\" -c 'read line' renderer <&3 & echo $!; read line",
                             helper.string()),
                 "Chromium", "--user-data-dir=/tmp/korvane-profile"};
    spec.stdinHandle = input_.r;
    spec.stdoutHandle = helperPid_.w;
    auto pid = platform::startChild(spec);
    ASSERT_TRUE(pid.has_value()) << pid.error().message();
    browser_ = *pid;
    helperPid_.closeWrite();
    std::string line;
    char c;
    while (read(helperPid_.r, &c, 1) == 1 && c != '\n')
      line += c;
    helper_ = std::stoll("0" + line);
    ASSERT_GT(helper_, 0);
    // The shell reports the helper's pid right after forking it, perhaps
    // before it has become the helper program.
    ASSERT_TRUE(eventually([&] { return NameOf(helper_) == "chromium"; }))
        << base::readFile(fmt::format("/proc/{}/stat", helper_)).value_or("gone") << " "
        << base::readFile(fmt::format("/proc/{}/stat", browser_)).value_or("gone");
  }
  void TearDown() override {
    if (browser_ > 0 &&
        platform::waitChild(browser_, std::chrono::milliseconds(0)) == std::nullopt) {
      (void)platform::kill(browser_);
      platform::waitChild(browser_, kDeadline);
    }
  }
  std::string copyAs(const std::string& name) {
    auto path = std::filesystem::path(dir_.path()) / name;
    std::filesystem::copy_file("/bin/sh", path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  using ChildSpec = platform::ChildSpec;

  TempDir dir_;
  Pipe input_;
  Pipe helperPid_;
  Pid browser_ = -1;
  Pid helper_ = -1;
};

TEST_F(BrowserTree, ChildrenFindsOnlyTheAgentsOwnBrowsers) {
  auto children = Children(kBrowserExeNames);
  EXPECT_TRUE(contains(children, browser_)) << "name differs only in letter case";
  EXPECT_TRUE(Alive(helper_));
  EXPECT_FALSE(contains(children, helper_)) << "the browser's own helper is not ours";
  EXPECT_FALSE(contains(Children({"msedge"}), browser_));

  auto all = Matching(kBrowserExeNames);
  EXPECT_TRUE(contains(all, browser_));
  EXPECT_TRUE(contains(all, helper_)) << "Matching ignores the parent";
  EXPECT_FALSE(contains(Matching({"chrome"}), browser_));
}

TEST_F(BrowserTree, NameCommandLineAliveAndKill) {
  EXPECT_EQ(NameOf(browser_), "Chromium");
  EXPECT_EQ(NameOf(helper_), "chromium");
  EXPECT_EQ(CommandLineOf(browser_),
            fmt::format(
                "{}/Chromium -c exec 3<&0; \"{}/chromium\" -c 'read line' renderer <&3 & echo $!; "
                "read line Chromium --user-data-dir=/tmp/korvane-profile",
                dir_.path(), dir_.path()));
  EXPECT_TRUE(Alive(browser_));
  EXPECT_TRUE(Alive(platform::currentPid()));

  ASSERT_TRUE(Kill(browser_).has_value());
  EXPECT_TRUE(eventually([&] { return !Alive(browser_); }));
  EXPECT_EQ(CommandLineOf(browser_), "") << "a zombie has no command line";
  EXPECT_EQ(platform::waitChild(browser_, kDeadline), 128 + SIGKILL);
  EXPECT_EQ(NameOf(browser_), "");
  EXPECT_FALSE(Alive(browser_));
  EXPECT_FALSE(Kill(browser_).has_value()) << "an ended pid cannot be killed";
  EXPECT_EQ(CommandLineOf(browser_), "");
  browser_ = -1;
}

TEST(Command, DetachKeepsWhatTheCommandHasAndStartsIt) {
  Command cmd = MakeCommand("sh", {"-c", "echo \"$KORVANE_PROBE\""});
  EXPECT_TRUE(cmd.spec.executable.ends_with("/sh")) << cmd.spec.executable;
  EXPECT_FALSE(cmd.detached);
  Pipe out;
  cmd.spec.extraEnv = {{"KORVANE_PROBE", "ayrık"}};
  cmd.spec.stdoutHandle = out.w;
  Command detached = Detach(cmd);
  EXPECT_TRUE(detached.detached);
  EXPECT_EQ(detached.spec.extraEnv, cmd.spec.extraEnv);
  EXPECT_EQ(detached.spec.executable, cmd.spec.executable);
  auto pid = detached.Start();
  ASSERT_TRUE(pid.has_value()) << pid.error().message();
  out.closeWrite();
  EXPECT_EQ(out.readAll(), "ayrık\n");

  Command d = Detached("/nonexistent/korvane-probe", {});
  EXPECT_TRUE(d.detached);
  EXPECT_EQ(d.spec.executable, "/nonexistent/korvane-probe");
  EXPECT_FALSE(d.Start().has_value());
}

// Attach changes the whole process, so it runs in a forked one.
TEST(Attach, LogsAndRecordsTheGuard) {
  Pipe out;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string lines;
    std::mutex mu;
    base::Logger::process().setDestinations({[&](std::string_view line) {
      std::lock_guard lock(mu);
      lines += std::string(line.substr(20));  // without the time prefix
    }});
    bool before = Attached();
    Attach();
    std::string verdict = fmt::format("{}|{}|{}", before, Attached(), lines);
    ssize_t n = write(out.w, verdict.data(), verdict.size());
    _exit(n >= 0 ? 0 : 1);
  }
  out.closeWrite();
  EXPECT_EQ(out.readAll(),
            "false|true|[procguard] süreç job nesnesine bağlandı — bu süreç ölürse başlattığı "
            "tarayıcılar da ölür\n");
  int st = 0;
  waitpid(pid, &st, 0);
}

}  // namespace
}  // namespace korvane::procguard
