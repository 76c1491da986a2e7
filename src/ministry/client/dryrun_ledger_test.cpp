#include "ministry/client/dryrun_ledger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/testing/log_capture.h"
#include "ministry/client/test_util.h"

namespace korvane::ministry {
namespace {

using namespace testutil;
using nlohmann::json;

class DryRunLedgerTest : public testing::Test {
 protected:
  TempDir dir_;
  const std::string file_ = dryRunLedgerPath(dir_.path + "/ministry-profile");
};

TEST_F(DryRunLedgerTest, KeepsTheNewestIdsAcrossRestarts) {
  EXPECT_EQ(file_, dir_.path + "/ministry-profile-dryrun-seen.json");
  {
    dryRunLedger l(file_);
    for (int i = 1; i <= 501; ++i)
      ASSERT_TRUE(l.Add("id-" + std::to_string(i)).has_value());
    EXPECT_FALSE(l.Has("id-1"));
    EXPECT_TRUE(l.Has("id-2"));
    EXPECT_TRUE(l.Has("id-501"));
  }
  json file = json::parse(slurp(file_));
  ASSERT_EQ(file.size(), dryRunLedgerCap);
  EXPECT_EQ(file.front(), "id-2");
  EXPECT_EQ(file.back(), "id-501");
  EXPECT_EQ(modeOf(file_), 0600u);

  dryRunLedger again(file_);
  EXPECT_FALSE(again.Has("id-1"));
  EXPECT_TRUE(again.Has("id-2"));
  EXPECT_EQ(again.ids().size(), dryRunLedgerCap);
}

TEST_F(DryRunLedgerTest, AnIdAlreadyPresentWritesNothing) {
  dryRunLedger l(file_);
  ASSERT_TRUE(l.Add("a").has_value());
  spit(file_, "[\"marker\"]");
  ASSERT_TRUE(l.Add("a").has_value());
  EXPECT_EQ(slurp(file_), "[\"marker\"]");
  // The next write keeps what another writer put there.
  ASSERT_TRUE(l.Add("b").has_value());
  EXPECT_EQ(json::parse(slurp(file_)), json::parse(R"(["marker","a","b"])"));
}

TEST_F(DryRunLedgerTest, UnreadableFilesStartEmptyWithoutAMessage) {
  const std::string cases[] = {"not json", R"({"a":1})", R"(["a", 1])",
                               std::string(100, '[') + std::string(100, ']'), ""};
  base::testing::LogCapture logs;
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    spit(file_, text);
    dryRunLedger l(file_);
    EXPECT_TRUE(l.ids().empty());
    ASSERT_TRUE(l.Add("x").has_value());
    EXPECT_EQ(json::parse(slurp(file_)), json::parse(R"(["x"])"));
  }
  EXPECT_TRUE(logs.lines().empty());

  // Repeated ids of a hand-edited file count once.
  spit(file_, R"(["a","b","a"])");
  dryRunLedger l(file_);
  EXPECT_EQ(l.ids(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DryRunLedgerTest, AWriteFailureIsReturned) {
  dryRunLedger l(dir_.path + "/missing/ministry-profile-dryrun-seen.json");
  auto st = l.Add("a");
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().message().find("missing/ministry-profile-dryrun-seen.json"),
            std::string::npos)
      << st.error().message();
}

// Two agents on one folder (or an agent and a test command) write one
// ledger at the same time: every id of both stays, and no writer trips
// over the other's temporary.
TEST_F(DryRunLedgerTest, TwoWritersOfOneFileLoseNothing) {
  dryRunLedger a(file_), b(file_);
  constexpr int kEach = 60;
  std::atomic<int> failures{0};
  auto write = [&](dryRunLedger& l, const std::string& prefix) {
    for (int i = 0; i < kEach; ++i) {
      if (!l.Add(prefix + std::to_string(i))) ++failures;
    }
  };
  std::thread ta(write, std::ref(a), "a"), tb(write, std::ref(b), "b");
  ta.join();
  tb.join();
  EXPECT_EQ(failures.load(), 0);
  dryRunLedger reread(file_);
  EXPECT_EQ(reread.ids().size(), 2u * kEach);
  EXPECT_TRUE(reread.Has("a0") && reread.Has("b0") && reread.Has("a59") && reread.Has("b59"));
}

}  // namespace
}  // namespace korvane::ministry
