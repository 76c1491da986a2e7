// A worker killed while it writes its state file leaves a file that reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "parslab/state_file.h"
#include "parslab/test_util.h"

extern char** environ;

namespace korvane::parslab {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(StateFileKill, KillDuringWritesNeverLeavesAnUnreadableFile) {
  const std::string dir = scratchDir("state-kill");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/parslab-state.json";
  saveState(path, workerState{.LastReportID = 1, .Initialized = true});

  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> delayUs(0, 15000);
  int64_t lastID = 1;
  int advanced = 0;
  for (int round = 0; round < 220; ++round) {
    SCOPED_TRACE(round);
    pid_t pid = 0;
    const char* argv[] = {KORVANE_STATE_WRITER, path.c_str(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, KORVANE_STATE_WRITER, nullptr, nullptr,
                            const_cast<char* const*>(argv), environ),
              0);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";

    const std::string text = readText(path);
    auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(j.is_object()) << "unreadable state file:\n" << text;
    ASSERT_TRUE(j["last_report_id"].is_number_integer());
    ASSERT_TRUE(j["seen_files"].is_object());
    ASSERT_EQ(j["initialized"], true);
    workerState s = loadState(path).value();
    ASSERT_EQ(s.LastReportID, j["last_report_id"].get<int64_t>());
    if (s.LastReportID != lastID) ++advanced;
    lastID = s.LastReportID;
  }
  // The kills fell while the writer was at work, not only before it began.
  EXPECT_GT(advanced, 20);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvane::parslab
