// Kills a process that writes both ledgers at random moments and checks
// after every kill that each file parses and holds exactly what the
// operations that completed left in it (or that plus the one operation the
// kill cut short): no torn file, no lost entry.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "base/file.h"
#include "ministry/client/dryrun_ledger.h"
#include "ministry/client/ledger_file.h"
#include "ministry/client/result_ledger.h"
#include "ministry/client/test_util.h"

extern char** environ;

namespace korvane::ministry {
namespace {

using namespace testutil;

struct Op {
  std::string kind, id, serial;
};

// What the ledgers should hold, replayed from the helper's operations.
struct Model {
  std::deque<std::string> seen;
  std::vector<std::pair<std::string, std::string>> kept;  // id, serial

  void apply(const Op& op) {
    if (op.kind == "seen") {
      if (std::find(seen.begin(), seen.end(), op.id) != seen.end()) return;
      seen.push_back(op.id);
      while (seen.size() > dryRunLedgerCap)
        seen.pop_front();
    } else if (op.kind == "keep") {
      auto it = std::find_if(kept.begin(), kept.end(), [&](auto& k) { return k.first == op.id; });
      if (it != kept.end()) {
        it->second = op.serial;
        return;
      }
      kept.emplace_back(op.id, op.serial);
      if (kept.size() > pendingResultCap) kept.erase(kept.begin());
    } else if (op.kind == "done") {
      std::erase_if(kept, [&](auto& k) { return k.first == op.id; });
    }
  }
};

// The completed operations of the helper's output, and the one it began
// but did not finish, if any. Lines cut by the kill are ignored.
std::pair<std::vector<Op>, std::optional<Op>> operations(const std::string& out) {
  std::vector<Op> done;
  std::optional<Op> open;
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::istringstream line(out.substr(start, nl - start));
    std::string tag;
    line >> tag;
    if (tag == "B") {
      Op op;
      line >> op.kind >> op.id >> op.serial;
      open = op;
    } else if (tag == "E" && open) {
      done.push_back(*open);
      open.reset();
    }
  }
  return {done, open};
}

// The ledgers as the files hold them; fails the test when one does not
// parse as a ledger.
std::optional<Model> readFiles(const std::string& profile) {
  Model m;
  auto seen = readLedgerFile(dryRunLedgerPath(profile));
  if (seen) {
    EXPECT_TRUE(seen->is_array()) << seen->dump();
    for (const auto& id : *seen)
      m.seen.push_back(id.get<std::string>());
  } else if (!seen.error().is(base::ErrNotExist)) {
    ADD_FAILURE() << "dry-run ledger: " << seen.error().message();
    return std::nullopt;
  }
  auto kept = readLedgerFile(resultLedgerPath(profile));
  if (kept) {
    auto items = decodeResultLedger(*kept);
    if (!items) {
      ADD_FAILURE() << "result ledger: " << items.error().message();
      return std::nullopt;
    }
    for (const auto& p : *items)
      m.kept.emplace_back(p.result.SubmissionID, p.result.ReceiptSeriNo);
  } else if (!kept.error().is(base::ErrNotExist)) {
    ADD_FAILURE() << "result ledger: " << kept.error().message();
    return std::nullopt;
  }
  return m;
}

pid_t spawnHelper(const std::string& profile, const std::string& prefix,
                  const std::string& outFile) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string helper = LEDGER_CRASH_HELPER;
  std::vector<char*> argv = {helper.data(), const_cast<char*>(profile.c_str()),
                             const_cast<char*>(prefix.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, helper.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Completed operations in the helper's output so far.
size_t completedCount(const std::string& outFile) {
  return operations(slurp(outFile)).first.size();
}

TEST(LedgerCrash, AKillAtAnyMomentLeavesWholeLedgersWithEveryCompletedWrite) {
  TempDir dir;
  const std::string profile = dir.path + "/ministry-profile";
  const std::string outFile = dir.path + "/helper.out";
  // Both ledgers start one short of their caps, so that the runs drop the
  // oldest entries as well as add and replace them.
  {
    dryRunLedger seen(dryRunLedgerPath(profile));
    for (size_t i = 0; i + 1 < dryRunLedgerCap; ++i)
      ASSERT_TRUE(seen.Add("seed-" + std::to_string(i)).has_value());
    resultLedger kept(resultLedgerPath(profile));
    for (size_t i = 0; i + 1 < pendingResultCap; ++i) {
      ASSERT_TRUE(kept.Add(Result{"seed-" + std::to_string(i), "gonderildi", "S"}).has_value());
    }
  }
  std::mt19937 rng(std::random_device{}());
  std::bernoulli_distribution duringStart(0.3);
  std::uniform_int_distribution<int> startUs(0, 30'000);
  std::uniform_int_distribution<size_t> opsBefore(1, 12);
  std::uniform_int_distribution<int> thenUs(0, 3'000);
  constexpr int kRuns = 200;
  constexpr auto kDeadline = std::chrono::seconds(60);
  auto state = readFiles(profile);  // what the files held after the last kill
  ASSERT_TRUE(state.has_value());
  size_t completed = 0, cut = 0;

  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    pid_t pid = spawnHelper(profile, "R" + std::to_string(run), outFile);
    ASSERT_GT(pid, 0);
    // The kill falls anywhere: while the helper starts and loads the
    // ledgers, or after it has written a few times. The short sleeps only
    // pick that moment; nothing waits on them.
    if (duringStart(rng)) {
      std::this_thread::sleep_for(std::chrono::microseconds(startUs(rng)));
    } else {
      const size_t want = opsBefore(rng);
      const auto deadline = std::chrono::steady_clock::now() + kDeadline;
      while (completedCount(outFile) < want && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(thenUs(rng)));
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended on its own: " << status;

    auto [ops, open] = operations(slurp(outFile));
    Model want = *state;
    for (const auto& op : ops)
      want.apply(op);
    Model cutShort = want;
    if (open) cutShort.apply(*open);
    completed += ops.size();

    auto got = readFiles(profile);
    ASSERT_TRUE(got.has_value());
    // Each file on its own: the cut operation touched only one of them.
    bool seenOK = got->seen == want.seen || got->seen == cutShort.seen;
    bool keptOK = got->kept == want.kept || got->kept == cutShort.kept;
    ASSERT_TRUE(seenOK) << "dry-run ledger holds " << got->seen.size() << " ids, expected "
                        << want.seen.size();
    ASSERT_TRUE(keptOK) << "result ledger holds " << got->kept.size() << " results, expected "
                        << want.kept.size();
    if (open && (got->seen != want.seen || got->kept != want.kept)) ++cut;
    state = got;
  }
  EXPECT_EQ(state->seen.size(), dryRunLedgerCap);
  std::cout << completed << " ledger operations completed over " << kRuns << " kills, " << cut
            << " found done although cut short\n";
}

}  // namespace
}  // namespace korvane::ministry
