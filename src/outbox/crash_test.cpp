// Kills a process that queues results at random moments and checks that
// every result it reported as queued is still in the outbox, and that the
// outbox always opens.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "outbox/durable_file.h"
#include "outbox/outbox.h"
#include "outbox/test_util.h"

extern char** environ;

namespace korvane::outbox {
namespace {

using namespace testutil;

// The sample ids of complete "queued" lines in the helper's output.
std::set<std::string> queuedSamples(const std::string& outFile) {
  std::ifstream in(outFile, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> out;
  const std::string marker = "sonuç kuyruğa alındı (sample=";
  size_t start = 0;
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string_view line(all.data() + start, nl - start);
    size_t at = line.find(marker);
    if (at == std::string_view::npos) continue;
    line.remove_prefix(at + marker.size());
    out.emplace(line.substr(0, line.find(')')));
  }
  return out;
}

pid_t spawnHelper(const std::string& dir, const std::string& prefix, const std::string& outFile) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string helper = OUTBOX_CRASH_HELPER;
  std::vector<char*> argv = {helper.data(), const_cast<char*>(dir.c_str()),
                             const_cast<char*>(prefix.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, helper.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

TEST(OutboxCrash, EveryQueuedResultSurvivesAKillAtAnyMoment) {
  TempDir dir;
  TempDir scratch;
  const std::string outFile = scratch.path + "/helper.out";
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> killAfterMs(0, 400);
  std::set<std::string> promised;  // reported queued by any run so far
  constexpr int kRuns = 60;

  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    pid_t pid = spawnHelper(dir.path, fmt::format("R{}", run), outFile);
    ASSERT_GT(pid, 0);
    // The wait picks the moment of the kill; nothing waits on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(rng)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended on its own: " << status;

    for (auto& s : queuedSamples(outFile))
      promised.insert(s);

    Recorder rec;
    auto ob = Outbox::Open(dir.path, nullptr, {},
                           Options{.MaxEntries = size_t{1} << 40, .MaxBytes = uint64_t{1} << 40});
    ASSERT_TRUE(ob.has_value()) << ob.error().message();
    std::set<std::string> kept;
    for (const auto& e : (*ob)->Queued())
      kept.insert(e.SampleID);
    for (const auto& s : promised)
      EXPECT_TRUE(kept.contains(s)) << s << " was lost";
    // Only files caught half-written may be set aside, never a whole entry.
    for (const auto& f : dir.files()) {
      if (f.ends_with(kBadSuffix)) {
        EXPECT_NE(f.find(".tmp"), std::string::npos) << f;
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_FALSE(promised.empty()) << "no run got as far as queueing a result";
}

}  // namespace
}  // namespace korvane::outbox
