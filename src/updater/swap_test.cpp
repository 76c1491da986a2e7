#include "updater/swap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/file.h"

namespace korvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

class SwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("swap-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
    fs::permissions(p, fs::perms(0755));
  }

  fs::path dir_;
};

TEST_F(SwapTest, KeepsTheOldExecutableBesideTheNewOne) {
  const auto exe = dir_ / "korvane-agent";  // the names beside it do not follow its name
  write(exe, "old");
  write(dir_ / oldExeName, "older still");
  write(dir_ / newExeName, "a left-over download that is longer");
  ASSERT_TRUE(swapBinary("new", exe.string()));
  EXPECT_EQ(base::readFile(exe.string()).value(), "new");
  EXPECT_EQ(base::readFile((dir_ / oldExeName).string()).value(), "old");
  EXPECT_FALSE(fs::exists(dir_ / newExeName));
  EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
  removeOldBinary(exe.string());
  EXPECT_FALSE(fs::exists(dir_ / oldExeName));
  removeOldBinary(exe.string());  // nothing to remove: no error to see
}

TEST_F(SwapTest, FailuresLeaveTheExecutableAlone) {
  // The new file cannot be written.
  auto st = swapBinary("new", (dir_ / "missing" / "agent").string());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(base::ErrNotExist)) << st.error().message();

  // The old one cannot be kept (a folder cannot take a second name).
  const auto exe = dir_ / "agent";
  fs::create_directory(exe);
  st = swapBinary("new", exe.string());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("eski exe adlandırılamadı: link "))
      << st.error().message();
  EXPECT_TRUE(fs::is_directory(exe));
  EXPECT_FALSE(fs::exists(dir_ / newExeName));
}

TEST_F(SwapTest, AnExecutableNamedLikeAHelperNeverRemovesItself) {
  auto program = base::readFile("/bin/sleep");
  ASSERT_TRUE(program);
  const std::string release = "#!/bin/sh\necho new\n";
  for (const char* name : {newExeName, oldExeName}) {
    SCOPED_TRACE(name);
    const auto exe = dir_ / name;
    write(exe, *program);
    // Running, as the agent is while it updates itself.
    pid_t pid = fork();
    if (pid == 0) {
      execl(exe.c_str(), exe.c_str(), "600", nullptr);
      _exit(127);
    }
    ASSERT_GT(pid, 0);

    // The tidying at start leaves the running file alone.
    removeOldBinary(exe.string());
    EXPECT_TRUE(fs::exists(exe));
    // The swap writes beside it under names that are not its own.
    auto st = swapBinary(release, exe.string());
    EXPECT_TRUE(st) << st.error().message();
    EXPECT_EQ(base::readFile(exe.string()).value_or(""), release);
    EXPECT_EQ(base::readFile(oldBinaryPath(exe.string())).value_or(""), *program);
    EXPECT_NE(newBinaryPath(exe.string()), exe.string());
    EXPECT_NE(oldBinaryPath(exe.string()), exe.string());

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    for (const auto& e : fs::directory_iterator(dir_))
      fs::remove(e.path());
  }
}

// Runs `path` and returns its exit status (-1 when it could not run).
int runProgram(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(path.c_str(), path.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The helper applies releases over and over; killed at a random moment of
// an update, it must leave a whole executable at the path, old or new.
TEST_F(SwapTest, KilledAtAnyMomentLeavesAWholeRunnableExecutable) {
  auto program = base::readFile("/bin/true");
  ASSERT_TRUE(program);
  // Programs run with bytes after their end; the tails make the two
  // releases differ and widen the write.
  const std::string a = *program + std::string(1 << 20, 'A');
  const std::string b = *program + std::string(3 << 20, 'B');
  write(dir_ / "release-a", a);
  write(dir_ / "release-b", b);
  const auto exe = dir_ / "agent";
  write(exe, a);

  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> killAfterMicros(0, 150000);
  int endedAsA = 0, endedAsB = 0;
  for (int run = 0; run < 120; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      execl(KORVANE_SWAP_HELPER, KORVANE_SWAP_HELPER, dir_.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string said;
    char buf[64];
    for (ssize_t n;
         said.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0;)
      said.append(buf, static_cast<size_t>(n));
    close(out[0]);
    ASSERT_EQ(said, "ready\n");
    // The random moment is the point of the test, not a wait.
    std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicros(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended by itself: status " << status;

    auto now = base::readFile(exe.string());
    ASSERT_TRUE(now) << now.error().message();
    ASSERT_TRUE(*now == a || *now == b) << "size " << now->size();
    (*now == a ? endedAsA : endedAsB)++;
    ASSERT_EQ(access(exe.c_str(), X_OK), 0);
    ASSERT_EQ(runProgram(exe.string()), 0);
  }
  std::printf("killed 120 times: %d left release a, %d release b\n", endedAsA, endedAsB);
}

}  // namespace
}  // namespace korvane::updater
