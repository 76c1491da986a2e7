#include "ministry/client/save_intents.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "ministry/client/records.h"
#include "ministry/client/result_ledger.h"
#include "ministry/client/test_util.h"

namespace korvane::ministry {
namespace {

using namespace testutil;
using nlohmann::json;

class SaveIntentsTest : public testing::Test {
 protected:
  TempDir dir_;
  const std::string profile_ = dir_.path + "/ministry-profile";
  const std::string file_ = saveIntentLedgerPath(profile_);
  base::testing::LogCapture logs_;
};

TEST_F(SaveIntentsTest, ArmedOnDiskAtOnceWithTheSerialAndForgottenWhenDone) {
  EXPECT_EQ(file_, dir_.path + "/ministry-profile-save-intents.json");
  saveIntentLedger l(file_);
  ASSERT_TRUE(l.Arm("s1").has_value());
  // Another holder of the file (a restart, a test command) sees it at once.
  saveIntentLedger other(file_);
  EXPECT_EQ((*other.find("s1"))->state, "armed");
  ASSERT_TRUE(l.Serial("s1", "RX-1").has_value());
  ASSERT_TRUE(l.Clear("s1").has_value());  // a number means a document: stays armed
  ASSERT_TRUE(l.Arm("s2").has_value());
  ASSERT_TRUE(l.Clear("s2").has_value());
  ASSERT_TRUE(l.Clear("never-armed").has_value());
  const json j = json::parse(slurp(file_));
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["submission_id"], "s1");
  EXPECT_EQ(j[0]["state"], "armed");
  EXPECT_EQ(j[0]["serial"], "RX-1");
  EXPECT_EQ(j[1]["state"], "cleared");
  EXPECT_FALSE(j[1].contains("serial"));
  EXPECT_EQ(modeOf(file_), 0600u);
  ASSERT_TRUE(other.Done("s1").has_value());
  EXPECT_EQ(*l.find("s1"), std::nullopt);
  EXPECT_EQ(l.items()->size(), 1u);
}

TEST_F(SaveIntentsTest, PriorSaveAsksBothRecords) {
  resultLedger results(resultLedgerPath(profile_));
  saveIntentLedger intents(file_);
  ASSERT_TRUE(
      results.Add(Result{.SubmissionID = "kept", .Status = "gonderildi", .ReceiptSeriNo = "N-1"}));
  ASSERT_TRUE(results.Add(Result{.SubmissionID = "failed", .Status = "hata", .Error = "x"}));
  ASSERT_TRUE(intents.Arm("armed"));
  ASSERT_TRUE(intents.Arm("numbered"));
  ASSERT_TRUE(intents.Serial("numbered", "N-2"));
  ASSERT_TRUE(intents.Arm("cleared"));
  ASSERT_TRUE(intents.Clear("cleared"));
  struct Case {
    const char* id;
    PriorSave::Kind kind;
    std::string serial;
  } cases[] = {
      {"kept", PriorSave::Kind::Serial, "N-1"}, {"numbered", PriorSave::Kind::Serial, "N-2"},
      {"armed", PriorSave::Kind::Armed, ""},    {"cleared", PriorSave::Kind::None, ""},
      {"failed", PriorSave::Kind::None, ""},    {"unknown", PriorSave::Kind::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto p = priorSave(results, intents, c.id);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->kind, c.kind);
    EXPECT_EQ(p->serial, c.serial);
  }
  // An unreadable record says nothing: the caller must not fill.
  std::filesystem::remove(file_);
  std::filesystem::create_directories(file_ + "/x");
  EXPECT_FALSE(priorSave(results, intents, "unknown").has_value());
  EXPECT_FALSE(intents.Arm("new").has_value());
}

TEST_F(SaveIntentsTest, TheCapDropsClearedEntriesFirstWithARedLine) {
  saveIntentLedger l(file_);
  ASSERT_TRUE(l.Arm("old-armed"));
  ASSERT_TRUE(l.Arm("old-cleared"));
  ASSERT_TRUE(l.Clear("old-cleared"));
  for (size_t i = 2; i < saveIntentCap; ++i)
    ASSERT_TRUE(l.Arm("s" + std::to_string(i)));
  EXPECT_TRUE(logs_.containing("doldu").empty());
  ASSERT_TRUE(l.Arm("one-more"));
  auto red = logs_.starting(
      "[ministry] 🔴 kaydet niyeti defteri doldu — EN ESKİ kayıt düşürüldü: "
      "is=old-cleared durum=cleared no= (");
  EXPECT_EQ(red.size(), 1u);
  ASSERT_TRUE(l.Arm("and-another"));
  EXPECT_EQ(logs_
                .starting("[ministry] 🔴 kaydet niyeti defteri doldu — EN ESKİ kayıt düşürüldü: "
                          "is=old-armed durum=armed")
                .size(),
            1u);
  EXPECT_EQ(l.items()->size(), saveIntentCap);
}

TEST_F(SaveIntentsTest, ADamagedFileIsKeptAsideWithItsUsableEntries) {
  spit(file_, R"([{"submission_id":"s1","state":"armed","saved_at":"x"},{"state":"armed"},7])");
  saveIntentLedger l(file_);
  auto items = l.items();
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].submissionID, "s1");
  EXPECT_EQ(logs_.starting("[ministry] 🔴 kaydet niyeti defteri bozuk (" + file_ + "): ").size(),
            1u);
  EXPECT_EQ(json::parse(slurp(file_)).size(), 1u);
}

}  // namespace
}  // namespace korvane::ministry
