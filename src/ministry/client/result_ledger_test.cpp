#include "ministry/client/result_ledger.h"

#include <gtest/gtest.h>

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
  const std::string before = slurp(file_);
  spit(file_, "marker");
  l->Done("zzz");
  EXPECT_EQ(slurp(file_), "marker");
  spit(file_, before);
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

TEST_F(ResultLedgerTest, AnInvalidFileWarnsAndIsOverwrittenByTheNextAdd) {
  struct Case {
    std::string name, text;
  } cases[] = {
      {"not json", "{oops"},
      {"an object", R"({"result":{}})"},
      {"a record that is no object", R"([1])"},
      {"result of the wrong type", R"([{"result":"x","saved_at":"2026-01-01T00:00:00Z"}])"},
      {"id of the wrong type", R"([{"result":{"submission_id":5}}])"},
      {"notes of the wrong type", R"([{"result":{"agent_notes":[1]}}])"},
      {"bad time", R"([{"result":{"submission_id":"a"},"saved_at":"dün"}])"},
      {"too deep", std::string(100, '[') + std::string(100, ']')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.clear();
    spit(file_, c.text);
    auto l = open();
    EXPECT_TRUE(l->items().empty());
    auto warn = logs_.starting("[ministry] ⚠ bekleyen sonuç defteri okunamadı (" + file_ + "): ");
    EXPECT_EQ(warn.size(), 1u);
    EXPECT_EQ(logs_.lines().size(), 1u);
    EXPECT_EQ(slurp(file_), c.text);
    ASSERT_TRUE(l->Add(sent("new", "N")).has_value());
    EXPECT_EQ(idsInFile(), std::vector<std::string>{"new"});
  }
}

TEST_F(ResultLedgerTest, LenientReadingOfHarmlessForms) {
  struct Case {
    std::string name, text;
    size_t items;
  } cases[] = {
      {"null", "null", 0},
      {"empty list", "[]", 0},
      {"no stamp", R"([{"result":{"submission_id":"a","status":"gonderildi"}}])", 1},
      {"unknown keys and a zone",
       R"([{"result":{"submission_id":"a","x":1},"saved_at":"2026-07-13T10:20:30.5+03:00","y":2}])",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.clear();
    spit(file_, c.text);
    EXPECT_EQ(open()->items().size(), c.items);
    EXPECT_TRUE(logs_.containing("okunamadı").empty());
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
