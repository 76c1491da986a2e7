#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "base/file.h"
#include "base/testing/log_capture.h"
#include "browserlock/browserlock.h"
#include "platform/process_test_util.h"

namespace korvane::browserlock {
namespace {

using namespace std::chrono_literals;
using base::testing::LogCapture;
using platform::testutil::eventually;
using platform::testutil::kDeadline;
using platform::testutil::Pipe;
using platform::testutil::TempDir;

constexpr auto kLongWait = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline);

class LockTest : public ::testing::Test {
 protected:
  std::string profile() const { return dir_.path() + "/profil"; }
  std::string lockPath() const { return profile() + ".lock"; }
  void writeLockFile(const std::string& text, std::chrono::seconds age) {
    std::ofstream(lockPath(), std::ios::binary) << text;
    auto t = std::filesystem::file_time_type::clock::now() - age;
    std::filesystem::last_write_time(lockPath(), t);
  }
  static platform::Pid deadPid() {
    platform::ChildSpec spec;
    spec.executable = "/bin/true";
    auto pid = platform::startChild(spec);
    EXPECT_TRUE(pid.has_value());
    platform::waitChild(*pid, kDeadline);
    return *pid;
  }

  TempDir dir_;
  base::Context ctx_ = base::Context::Background();
};

TEST_F(LockTest, FreeLockIsTakenAtOnceAndGivenBackOnce) {
  LogCapture log;
  auto lock = Acquire(ctx_, profile(), "ministry", 1s);
  ASSERT_TRUE(lock.has_value()) << lock.error().message();
  EXPECT_EQ(lock->path(), lockPath());
  EXPECT_FALSE(lock->released());

  auto text = base::readFile(lockPath());
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(std::regex_match(
      *text, std::regex(fmt::format(
                 "{}\n\\d{{4}}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d([+-]\\d\\d:\\d\\d|Z)\n",
                 platform::currentPid()))))
      << *text;
  struct stat st {};
  ASSERT_EQ(stat(lockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto owner = readLock(lockPath());
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->first, platform::currentPid());

  lock->Release();
  EXPECT_TRUE(lock->released());
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
  // A second Release, and one after someone else created the file anew,
  // touch nothing.
  writeLockFile("1\n", 0s);
  lock->Release();
  EXPECT_TRUE(std::filesystem::exists(lockPath()));
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());

  Lock absent;
  absent.Release();
}

TEST_F(LockTest, FileRemovedBySomeoneElseIsNoError) {
  LogCapture log;
  auto lock = Acquire(ctx_, profile(), "parslab", 1s);
  ASSERT_TRUE(lock.has_value());
  std::filesystem::remove(lockPath());
  lock->Release();
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
}

TEST_F(LockTest, LockGoesBackWhenTheLockValueEnds) {
  {
    auto lock = Acquire(ctx_, profile(), "ministry", 1s);
    ASSERT_TRUE(lock.has_value());
    Lock moved = std::move(*lock);
    EXPECT_TRUE(std::filesystem::exists(lockPath()));
  }
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

TEST_F(LockTest, StaleAndUnreadableLocks) {
  platform::Pid dead = deadPid();
  struct Case {
    std::string name;
    std::string content;
    std::chrono::seconds age;
    std::vector<std::string> logs;  // besides the queue line
    std::string owner;              // in the queue line
    bool taken;
  };
  const std::string path = lockPath();
  const std::vector<Case> cases = {
      {"dead owner",
       fmt::format("{}\n2026-07-13T09:30:05+03:00\n", dead),
       0s,
       {fmt::format("[ministry] sahipsiz kilit devralınıyor (pid {} artık çalışmıyor, "
                    "2026-07-13T09:30:05+03:00)",
                    dead)},
       "sahipsiz kilit devralındı",
       true},
      {"dead owner without a time line",
       fmt::format("  {}  ", dead),
       0s,
       {fmt::format("[ministry] sahipsiz kilit devralınıyor (pid {} artık çalışmıyor, )", dead)},
       "sahipsiz kilit devralındı",
       true},
      {"not a number, 3 minutes old",
       "abc\n",
       180s,
       {fmt::format("[ministry] okunamayan kilit dosyası temizlendi ({})", path)},
       "okunamayan kilit temizlendi",
       true},
      {"empty, 3 minutes old",
       "",
       180s,
       {fmt::format("[ministry] okunamayan kilit dosyası temizlendi ({})", path)},
       "okunamayan kilit temizlendi",
       true},
      {"pid zero, 3 minutes old",
       "0\n2026-07-13T09:30:05+03:00\n",
       180s,
       {fmt::format("[ministry] okunamayan kilit dosyası temizlendi ({})", path)},
       "okunamayan kilit temizlendi",
       true},
      {"not a number, 30 seconds old", "abc\n", 30s, {}, "bilinmeyen süreç", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeLockFile(c.content, c.age);
    LogCapture log;
    auto lock = Acquire(ctx_, profile(), "ministry", 1500ms);
    std::vector<std::string> want = c.logs;
    want.push_back(fmt::format(
        "[ministry] profil meşgul ({}) → sıraya girildi (en çok 1.5s beklenecek)", c.owner));
    EXPECT_EQ(log.lines(), want);
    if (c.taken) {
      ASSERT_TRUE(lock.has_value()) << lock.error().message();
      EXPECT_EQ(readLock(lockPath())->first, platform::currentPid());
      lock->Release();
    } else {
      ASSERT_FALSE(lock.has_value());
      EXPECT_TRUE(lock.error().is(ErrBusy));
      EXPECT_EQ(lock.error().message(),
                "tarayıcı profili meşgul (sahibi: bilinmeyen süreç) — aynı profilde aynı anda tek "
                "tarayıcı açılabilir");
      std::filesystem::remove(lockPath());
    }
  }
}

TEST_F(LockTest, AnotherJobOfThisAgentIsWaitedFor) {
  auto first = Acquire(ctx_, profile(), "ministry", 1s);
  ASSERT_TRUE(first.has_value());
  auto when = readLock(lockPath())->second;

  auto busy = Acquire(ctx_, profile(), "parslab", 600ms);
  ASSERT_FALSE(busy.has_value());
  EXPECT_TRUE(busy.error().is(ErrBusy));
  EXPECT_EQ(busy.error().message(),
            fmt::format("tarayıcı profili meşgul (sahibi: bu agent'ın başka bir işi (pid {}, {})) "
                        "— aynı profilde aynı anda tek tarayıcı açılabilir",
                        platform::currentPid(), when));

  LogCapture log;
  std::optional<base::Result<Lock>> second;
  std::thread waiter([&] { second = Acquire(ctx_, profile(), "parslab", kLongWait); });
  std::string queued = fmt::format(
      "[parslab] profil meşgul (bu agent'ın başka bir işi (pid {}, {})) → sıraya girildi (en "
      "çok 30s beklenecek)",
      platform::currentPid(), when);
  EXPECT_TRUE(eventually([&] { return log.has(queued); }));
  first->Release();
  waiter.join();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->has_value());
}

TEST_F(LockTest, ZeroWaitMeansTheDefaultWait) {
  auto held = Acquire(ctx_, profile(), "ministry", 1s);
  ASSERT_TRUE(held.has_value());
  LogCapture log;
  base::Context ctx = base::Context::Background().WithCancel();
  std::optional<base::Result<Lock>> result;
  std::thread waiter([&] { result = Acquire(ctx, profile(), "ministry", 0ms); });
  EXPECT_TRUE(eventually([&] {
    auto lines = log.lines();
    return !lines.empty() && lines[0].ends_with("(en çok 45s beklenecek)");
  }));
  ctx.Cancel();
  waiter.join();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_TRUE(result->error().is(base::ErrCanceled));
}

TEST_F(LockTest, MissingDirectoryIsAnErrorNotBusy) {
  std::string prof = dir_.path() + "/yok/profil";
  auto lock = Acquire(ctx_, prof, "ministry", 1s);
  ASSERT_FALSE(lock.has_value());
  EXPECT_FALSE(lock.error().is(ErrBusy));
  EXPECT_TRUE(lock.error().is(base::ErrNotExist));
  EXPECT_EQ(lock.error().message(),
            fmt::format("kilit dosyası oluşturulamadı ({0}.lock): open {0}.lock: no such file or "
                        "directory",
                        prof));
}

TEST_F(LockTest, ThreadsTakeTurns) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 2; ++round) {
        auto lock = Acquire(ctx_, profile(), "ministry", kLongWait);
        if (!lock) {
          overlapped = true;
          return;
        }
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::yield();
        inside.fetch_sub(1);
        lock->Release();
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_FALSE(overlapped);
}

// A second agent process holds the lock: this one waits for it, and takes
// the lock over when that process is killed without releasing.
TEST_F(LockTest, AcrossProcesses) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "holder killed" : "holder releases");
    Pipe held, go;
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
      auto lock = Acquire(base::Context::Background(), profile(), "ministry", kLongWait);
      if (!lock) _exit(2);
      ssize_t n = write(held.w, "h", 1);
      char c;
      n = read(go.r, &c, 1);  // until told, or until the test closes the pipe
      lock->Release();
      _exit(n >= 0 ? 0 : 1);
    }
    held.closeWrite();
    char c;
    ASSERT_EQ(read(held.r, &c, 1), 1);
    auto when = readLock(lockPath())->second;

    auto busy = Acquire(ctx_, profile(), "ministry", 600ms);
    ASSERT_FALSE(busy.has_value());
    EXPECT_TRUE(busy.error().is(ErrBusy));
    EXPECT_THAT(busy.error().message(),
                ::testing::HasSubstr(fmt::format("(sahibi: pid {} ({}))", other, when)));

    LogCapture log;
    if (killed) {
      ASSERT_EQ(::kill(other, SIGKILL), 0);
      int st = 0;
      ASSERT_EQ(waitpid(other, &st, 0), other);
    } else {
      ASSERT_EQ(write(go.w, "g", 1), 1);
    }
    auto lock = Acquire(ctx_, profile(), "ministry", kLongWait);
    ASSERT_TRUE(lock.has_value()) << lock.error().message();
    EXPECT_EQ(
        log.has(fmt::format("[ministry] sahipsiz kilit devralınıyor (pid {} artık çalışmıyor, {})",
                            other, when)),
        killed);
    lock->Release();
    if (!killed) {
      int st = 0;
      waitpid(other, &st, 0);
    }
  }
}

}  // namespace
}  // namespace korvane::browserlock
