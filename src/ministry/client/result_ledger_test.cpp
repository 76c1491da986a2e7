#include "ministry/client/result_ledger.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "clinic_server/clinic_server.h"
#include "ministry/client/test_util.h"

namespace korvane::ministry {
namespace {

using namespace testutil;
using nlohmann::json;
using namespace std::chrono_literals;

Result sent(const std::string& id, const std::string& serial) {
  return Result{.SubmissionID = id, .Status = "gonderildi", .ReceiptSeriNo = serial};
}

class ResultLedgerTest : public testing::Test {
 protected:
  // Each stamp 1.25 s after the one before.
  std::function<base::SystemTime()> clock() {
    return [this] { return stamp(++ticks_); };
  }
  static base::SystemTime stamp(int n) {
    return base::SystemTime(std::chrono::seconds(1'780'000'000)) + n * 1250ms;
  }
  std::unique_ptr<resultLedger> open() { return std::make_unique<resultLedger>(file_, clock()); }
  std::vector<std::string> idsInFile() {
    std::vector<std::string> ids;
    const json j = json::parse(slurp(file_));
    for (const auto& e : j)
      ids.push_back(e.at("result").at("submission_id"));
    return ids;
  }

  int ticks_ = 0;
  TempDir dir_;
  const std::string file_ = resultLedgerPath(dir_.path + "/ministry-profile");
  base::testing::LogCapture logs_;
};

TEST_F(ResultLedgerTest, FileFormatAndReloadKeepEveryField) {
  EXPECT_EQ(file_, dir_.path + "/ministry-profile-pending-results.json");
  Result full{"s1", "gonderildi", "N-1", "şifre", "", {"not"}, {{"W1", "uyarı"}}};
  {
    auto l = open();
    ASSERT_TRUE(l->Add(full).has_value());
    ASSERT_TRUE(l->Add(sent("s2", "N-2")).has_value());
  }
  const json j = json::parse(slurp(file_));
  ASSERT_EQ(j.size(), 2u);
  for (const auto& e : j) {
    EXPECT_EQ(e.size(), 2u) << e.dump();  // exactly "result" and "saved_at"
    EXPECT_TRUE(e.contains("result") && e.contains("saved_at")) << e.dump();
  }
  EXPECT_EQ(j[0]["result"],
            json::parse(R"({"submission_id":"s1","status":"gonderildi","receipt_seri_no":"N-1",
              "receipt_sifresi":"şifre","agent_notes":["not"],
              "blocked_warnings":[{"key":"W1","text":"uyarı"}]})"));
  EXPECT_EQ(j[1]["result"],
            json::parse(R"({"submission_id":"s2","status":"gonderildi","receipt_seri_no":"N-2"})"));
  EXPECT_EQ(j[0]["saved_at"], base::rfc3339Nano(stamp(1)));
  EXPECT_NE(std::string(j[0]["saved_at"]).find(".25"), std::string::npos);
  EXPECT_EQ(modeOf(file_), 0600u);
  EXPECT_TRUE(logs_.lines().empty());

  auto again = open();
  EXPECT_TRUE(logs_.has("[ministry] ℹ 2 bekleyen sonuç defterden yüklendi"));
  auto items = again->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].result, full);
  EXPECT_EQ(items[0].savedAt, base::rfc3339Nano(stamp(1)));
  EXPECT_EQ(items[1].result, sent("s2", "N-2"));
}

TEST_F(ResultLedgerTest, ASecondResultOfASubmissionReplacesTheFirstInPlace) {
  auto l = open();
  ASSERT_TRUE(l->Add(sent("a", "N-1")).has_value());
  ASSERT_TRUE(l->Add(sent("b", "N-2")).has_value());
  ASSERT_TRUE(l->Add(sent("a", "N-3")).has_value());
  auto items = l->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].result, sent("a", "N-3"));
  EXPECT_EQ(items[0].savedAt, base::rfc3339Nano(stamp(3)));
  EXPECT_EQ(items[1].result, sent("b", "N-2"));
  EXPECT_EQ(idsInFile(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ResultLedgerTest, The51stResultDropsTheOldestWithARedLine) {
  auto l = open();
  for (int i = 1; i <= 50; ++i)
    ASSERT_TRUE(l->Add(sent("s" + std::to_string(i), "N" + std::to_string(i))).has_value());
  EXPECT_TRUE(logs_.containing("doldu").empty());
  ASSERT_TRUE(l->Add(sent("s51", "N51")).has_value());
  EXPECT_EQ(logs_.containing("doldu"),
            std::vector<std::string>{
                "[ministry] 🔴 bekleyen sonuç defteri doldu — EN ESKİ kayıt düşürüldü: is=s1 "
                "no=N1 (" +
                base::rfc3339(stamp(1)) + ")"});
  auto ids = idsInFile();
  ASSERT_EQ(ids.size(), pendingResultCap);
  EXPECT_EQ(ids.front(), "s2");
  EXPECT_EQ(ids.back(), "s51");
}

TEST_F(ResultLedgerTest, DoneRewritesOnlyWhenItForgetsSomething) {
  auto l = open();
  ASSERT_TRUE(l->Add(sent("a", "N-1")).has_value());
  ASSERT_TRUE(l->Add(sent("b", "N-2")).has_value());
  // The same ledger written another way marks whether it was written again.
  const std::string marker = json::parse(slurp(file_)).dump();
  spit(file_, marker);
  l->Done("zzz");
  EXPECT_EQ(slurp(file_), marker);
  l->Done("a");
  EXPECT_EQ(idsInFile(), std::vector<std::string>{"b"});
  EXPECT_TRUE(logs_.containing("yazılamadı").empty());
}

TEST_F(ResultLedgerTest, WriteFailuresAreReturnedByAddAndLoggedByDone) {
  const std::string sub = dir_.path + "/gone";
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  resultLedger l(resultLedgerPath(sub + "/ministry-profile"), clock());
  ASSERT_TRUE(l.Add(sent("a", "N-1")).has_value());
  std::filesystem::remove_all(sub);
  auto st = l.Add(sent("b", "N-2"));
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().message().find("no such file or directory"), std::string::npos)
      << st.error().message();
  EXPECT_EQ(l.items().size(), 2u);  // kept in memory for the post that follows
  l.Done("a");
  auto lines = logs_.starting("[ministry] ⚠ bekleyen sonuç defteri yazılamadı: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("no such file or directory"), std::string::npos) << lines[0];
}

// The copies a damaged ledger left beside it, by name.
std::map<std::string, std::string> badCopies(const std::string& file) {
  std::map<std::string, std::string> out;
  const std::filesystem::path p(file);
  for (const auto& e : std::filesystem::directory_iterator(p.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(p.filename().string() + ".bad-")) out[name] = slurp(e.path().string());
  }
  return out;
}

// A damaged ledger is never written over: it is kept aside whole, its
// usable records are carried over with a red line, and a record that is
// not a result (no "result", no submission) is refused, never posted.
TEST_F(ResultLedgerTest, ADamagedFileIsKeptAsideAndItsUsableRecordsCarriedOver) {
  const std::string good =
      R"({"result":{"submission_id":"k","status":"gonderildi","receipt_seri_no":"N-K"},)"
      R"("saved_at":"2026-01-01T00:00:00Z"})";
  struct Case {
    std::string name, text;
    std::vector<std::string> carried;
  } cases[] = {
      {"not json", "{oops", {}},
      {"an object", R"({"result":{}})", {}},
      {"too deep", std::string(100, '[') + std::string(100, ']'), {}},
      {"a record that is no object", "[1," + good + "]", {"k"}},
      {"no result", R"([{"saved_at":"2026-01-01T00:00:00Z"},)" + good + "]", {"k"}},
      {"an empty result", R"([{"result":{}},)" + good + "]", {"k"}},
      {"result of the wrong type", R"([{"result":"x"},)" + good + "]", {"k"}},
      {"id of the wrong type",
       R"([{"result":{"submission_id":5,"status":"hata"}},)" + good + "]",
       {"k"}},
      {"notes of the wrong type",
       "[" + good + R"(,{"result":{"submission_id":"b","status":"hata","agent_notes":[1]}}])",
       {"k"}},
  };
  standins::ClinicServer server;
  ASSERT_TRUE(server.start().has_value());
  Client client = New(server.baseURL(), "k");
  size_t copies = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.clear();
    std::filesystem::remove(file_);
    spit(file_, c.text);
    auto l = open();
    std::vector<std::string> ids;
    for (const auto& p : l->items())
      ids.push_back(p.result.SubmissionID);
    EXPECT_EQ(ids, c.carried);
    auto red = logs_.starting("[ministry] 🔴 bekleyen sonuç defteri bozuk (" + file_ + "): ");
    ASSERT_EQ(red.size(), 1u) << logs_.lines().size();
    EXPECT_NE(red[0].find(std::to_string(c.carried.size()) + " geçerli kayıt taşınıyor"),
              std::string::npos)
        << red[0];
    // The damaged text is kept whole, and every earlier copy with it.
    auto bad = badCopies(file_);
    ASSERT_EQ(bad.size(), ++copies);
    bool kept = false;
    for (const auto& [name, text] : bad)
      kept = kept || text == c.text;
    EXPECT_TRUE(kept);
    EXPECT_EQ(idsInFile(), c.carried);  // the usable records in its place
    ASSERT_TRUE(l->Add(sent("new", "N")).has_value());
    auto after = c.carried;
    after.push_back("new");
    EXPECT_EQ(idsInFile(), after);
    // Nothing without a submission reaches the server.
    l->Flush(base::Context::Background(), client);
    for (const auto& r : server.requests(resultPath.data()))
      EXPECT_NE(json::parse(r.body).value("submission_id", ""), "") << r.body;
  }
}

// Damage found twice within one second keeps both copies.
TEST_F(ResultLedgerTest, AnEarlierCopyOfADamagedFileIsNeverOverwritten) {
  auto fixed = [] { return stamp(1); };
  for (const char* text : {"{first", "{second"}) {
    spit(file_, text);
    resultLedger l(file_, fixed);
  }
  auto bad = badCopies(file_);
  ASSERT_EQ(bad.size(), 2u);
  auto it = bad.begin();
  EXPECT_EQ(it->second, "{first");
  EXPECT_EQ((++it)->second, "{second");
  EXPECT_TRUE(it->first.ends_with("-2")) << it->first;
}

// Two holders of one ledger file (the live agent and a test command, or
// two agents on one folder) each write what the other wrote as well.
TEST_F(ResultLedgerTest, TwoHoldersOfOneFileKeepEachOthersResults) {
  auto first = open();
  auto second = open();
  ASSERT_TRUE(first->Add(sent("a", "N-1")).has_value());
  ASSERT_TRUE(second->Add(sent("b", "N-2")).has_value());
  first->Done("zzz");
  ASSERT_TRUE(first->Add(sent("c", "N-3")).has_value());
  EXPECT_EQ(idsInFile(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(second->find("c")->result, sent("c", "N-3"));
  second->Done("a");
  EXPECT_EQ(first->items().size(), 2u);
}

TEST_F(ResultLedgerTest, LenientReadingOfHarmlessForms) {
  struct Case {
    std::string name, text;
    size_t items;
  } cases[] = {
      {"null", "null", 0},
      {"empty list", "[]", 0},
      {"no stamp", R"([{"result":{"submission_id":"a","status":"gonderildi"}}])", 1},
      {"a stamp that is no time",
       R"([{"result":{"submission_id":"a","status":"gonderildi"},"saved_at":"dün"}])", 1},
      {"unknown keys and a zone",
       R"([{"result":{"submission_id":"a","status":"hata","x":1},)"
       R"("saved_at":"2026-07-13T10:20:30.5+03:00","y":2}])",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.clear();
    spit(file_, c.text);
    EXPECT_EQ(open()->items().size(), c.items);
    EXPECT_TRUE(logs_.containing("okunamadı").empty());
    EXPECT_TRUE(logs_.containing("bozuk").empty());
  }
  logs_.clear();
  std::filesystem::remove(file_);
  EXPECT_TRUE(open()->items().empty());
  EXPECT_TRUE(logs_.lines().empty());
}

TEST_F(ResultLedgerTest, FlushKeepsWhatTheServerRefused) {
  standins::ClinicServer server;
  ASSERT_TRUE(server.start().has_value());
  Client client = New(server.baseURL(), "k");
  auto l = open();
  ASSERT_TRUE(l->Add(sent("a", "N-1")).has_value());
  ASSERT_TRUE(l->Add(sent("b", "N-2")).has_value());
  server.script("POST", resultPath.data(), standins::failWith(500, R"({"error":"bakım"})"));

  l->Flush(base::Context::Background(), client);
  EXPECT_EQ(idsInFile(), std::vector<std::string>{"a"});
  ASSERT_EQ(l->items().size(), 1u);
  EXPECT_EQ(l->items()[0].result, sent("a", "N-1"));
  EXPECT_EQ(logs_.lines(), (std::vector<std::string>{
                               "[ministry] 📤 2 bekleyen sonuç yeniden gönderiliyor…",
                               "[ministry] ⚠ bekleyen sonuç hâlâ gönderilemiyor (is=a no=N-1): "
                               "result http 500: bakım",
                               "[ministry] ✅ bekleyen sonuç teslim edildi: is=b no=N-2"}));
  // Posted unchanged, in order.
  auto posted = server.requests(resultPath.data());
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].body,
            R"({"submission_id":"a","status":"gonderildi","receipt_seri_no":"N-1"})");

  logs_.clear();
  l->Flush(base::Context::Background(), client);
  EXPECT_TRUE(l->items().empty());
  EXPECT_EQ(json::parse(slurp(file_)), json::array());
  l->Flush(base::Context::Background(), client);  // nothing kept: no post, no line
  EXPECT_EQ(server.requests(resultPath.data()).size(), 3u);
  EXPECT_EQ(logs_.lines().size(), 2u);
}

}  // namespace
}  // namespace korvane::ministry
