#include "platform/file_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

// Threads that each open the lock on their own exclude each other: a
// counter kept in a file and raised by read, add, write under the lock
// loses no step.
TEST(FileLock, SerialisesReadModifyWriteAcrossHolders) {
  const fs::path dir = fs::temp_directory_path() / ("korvane-lock-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string counter = (dir / "sayac").string();
  const std::string lockPath = (dir / "sayac.lock").string();
  std::ofstream(counter) << 0;
  constexpr int kThreads = 4, kSteps = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kSteps; ++i) {
        auto lock = FileLock::acquire(lockPath);
        ASSERT_TRUE(lock.has_value()) << lock.error().message();
        int n = 0;
        std::ifstream(counter) >> n;
        std::this_thread::yield();
        std::ofstream(counter, std::ios::trunc) << n + 1;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  int n = 0;
  std::ifstream(counter) >> n;
  EXPECT_EQ(n, kThreads * kSteps);
  struct stat st {};
  ASSERT_EQ(::stat(lockPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::remove_all(dir);
}

TEST(FileLock, AFolderThatIsMissingIsAnError) {
  auto lock = FileLock::acquire("/nonexistent-korvane/x.lock");
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message().rfind("open /nonexistent-korvane/x.lock: ", 0), 0u)
      << lock.error().message();
}

}  // namespace
}  // namespace korvane::platform
