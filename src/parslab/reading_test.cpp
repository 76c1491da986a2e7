// Reading the portal stand-in through one signed-in headless Chromium.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "parslab/browser_test_util.h"
#include "parslab/session.h"

namespace korvane::parslab {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using standins::parslab::PortalAnalysis;
using standins::parslab::Scenario;

class ReadingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new std::string(scratchDir("reading"));
    session_ = newSession(*work_ + "/parslab-profile").release();
    auto opened = session_->Open(testCtx());
    ASSERT_TRUE(opened) << opened.error().message();
    auto in = session_->EnsureLoggedIn();
    ASSERT_TRUE(in) << in.error().message();
    seed_ = new std::vector<PortalAnalysis>(portal().analyses());
  }
  static void TearDownTestSuite() {
    delete session_;
    // Nothing the reading wrote holds the password.
    EXPECT_EQ(filesWithPassword(*work_), std::vector<std::string>{});
    fs::remove_all(*work_);
    delete work_;
    delete seed_;
  }
  void SetUp() override {
    ASSERT_NE(session_, nullptr);
    portal().setScenario({});
    portal().setAnalyses(*seed_);
    session_->limits = testLimits();
  }
  Session& s() { return *session_; }
  std::string downloads(const std::string& name) { return *work_ + "/" + name; }

  static Session* session_;
  static std::string* work_;
  static std::vector<PortalAnalysis>* seed_;
  base::testing::LogCapture log_;
};

Session* ReadingTest::session_ = nullptr;
std::string* ReadingTest::work_ = nullptr;
std::vector<PortalAnalysis>* ReadingTest::seed_ = nullptr;

TEST_F(ReadingTest, AnalysesNewestFirstUpToTheLimit) {
  struct Case {
    int limit;
    std::vector<std::string> ids;
  } cases[] = {
      {0, {"29389", "29388", "29387"}},
      {-1, {"29389", "29388", "29387"}},
      {2, {"29389", "29388"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    auto rows = s().Analyses(c.limit);
    ASSERT_TRUE(rows) << rows.error().message();
    std::vector<std::string> ids;
    for (const auto& r : *rows)
      ids.push_back(r.ID);
    EXPECT_EQ(ids, c.ids);
  }
  auto rows = s().Analyses(1);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->at(0).Text, "#29389 AD-3745 1 dosya");

  // Eleven analyses: the default limit is ten.
  for (int i = 0; i < 8; ++i)
    portal().addReport();
  rows = s().Analyses(0);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 10u);

  portal().setAnalyses({});
  rows = s().Analyses(5);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_TRUE(rows->empty());
}

TEST_F(ReadingTest, DetailFilesInAscendingOrderWithMeta) {
  auto d = s().Detail("29388");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->AnalysisID, "29388");
  EXPECT_EQ(d->Code, "AD-3743");
  ASSERT_EQ(d->Reports.size(), 2u);
  // The page lists 42270 first, each with an empty view link before the named one.
  EXPECT_EQ(d->Reports[0].FileID, "9001");
  EXPECT_EQ(d->Reports[0].Name, "9001.pdf");
  EXPECT_EQ(d->Reports[1].FileID, "42270");
  EXPECT_EQ(d->Reports[1].Name, "42270.pdf");
  std::map<std::string, std::string> want = {{"owner_name", "Ayşe Yılmaz"},
                                             {"animal_name", "Pamuk"},
                                             {"species", "Kedi"},
                                             {"gender", "Dişi"},
                                             {"age", "4"},
                                             {"sampled_at", "12.05.2026 10:30"}};
  EXPECT_EQ(d->Meta, want);  // the empty breed is left out

  auto bare = s().Detail("29387");
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_EQ(bare->Code, "");
  EXPECT_TRUE(bare->Reports.empty());

  auto missing = s().Detail("1");
  ASSERT_TRUE(missing) << "a 404 page is still an analysis address";
  EXPECT_TRUE(missing->Reports.empty());

  auto dump = s().DetailDump("29388");
  ASSERT_TRUE(dump) << dump.error().message();
  EXPECT_EQ(dump->Title, "Analiz AD-3743 | ParsLab");
  EXPECT_EQ(dump->Reports.size(), 2u);
  EXPECT_NE(dump->Text.find("Analiz Kodu #29388 / AD-3743"), std::string::npos) << dump->Text;
}

TEST_F(ReadingTest, DownloadReportSavesTheFile) {
  ASSERT_TRUE(s().Detail("29388"));
  const std::string dir = downloads("dl-ok");
  auto f = s().DownloadReport("42270", dir);
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->Path, dir + "/" + f->Name);
  EXPECT_EQ(readText(f->Path), seed_->at(1).files.at(0).content);
  EXPECT_EQ(f->Bytes, static_cast<int64_t>(seed_->at(1).files.at(0).content.size()));
  EXPECT_TRUE(log_.has(fmt::format("[parslab] rapor indi: {} ({} bayt)", f->Name, f->Bytes)));

  // A second file on the same page: only the new one is taken.
  auto g = s().DownloadReport("9001", dir);
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_NE(g->Name, f->Name);
  EXPECT_EQ(readText(g->Path), seed_->at(1).files.at(1).content);
}

TEST_F(ReadingTest, DownloadThatNeverFinishesFailsAfterItsLimit) {
  auto list = *seed_;
  list[1].files[0].stall = true;
  portal().setAnalyses(list);
  ASSERT_TRUE(s().Detail("29388"));
  s().limits.download = 3s;
  const std::string dir = fs::absolute(downloads("dl-stall")).string();
  auto f = s().DownloadReport("42270", dir);
  ASSERT_FALSE(f);
  EXPECT_TRUE(base::is(f.error(), ErrKindTimeout)) << f.error().message();
  EXPECT_EQ(asSessionError(f.error()).Msg,
            fmt::format("indirme 3 sn içinde tamamlanmadı (dosya 42270, dizin {})", dir));
  // Cancelled: nothing of it is left to land later.
  EXPECT_TRUE(eventually([&] { return listFiles(dir).empty(); }));
}

TEST_F(ReadingTest, AFileThatLandsLateIsNotTakenForTheNextDownload) {
  auto list = *seed_;
  list[1].files[0].late = true;  // 42270
  portal().setAnalyses(list);
  ASSERT_TRUE(s().Detail("29388"));
  const std::string dir = downloads("dl-late");
  s().limits.download = 2s;
  auto late = s().DownloadReport("42270", dir);
  ASSERT_FALSE(late);
  EXPECT_TRUE(base::is(late.error(), ErrKindTimeout)) << late.error().message();

  // Asking for 9001 lets 42270 finish first; 9001's own file is taken.
  s().limits = testLimits();
  auto f = s().DownloadReport("9001", dir);
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(readText(f->Path), seed_->at(1).files.at(1).content);
  EXPECT_EQ(listFiles(dir).size(), 1u) << "the late download was cancelled";

  // And 42270 downloads whole once asked again.
  auto again = s().DownloadReport("42270", dir);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(readText(again->Path), seed_->at(1).files.at(0).content);
}

TEST_F(ReadingTest, TheDownloadFolderKeepsOnlyTheNewestLeftovers) {
  const std::string dir = downloads("dl-bound");
  fs::create_directories(dir);
  // Leftovers of earlier downloads, oldest first, and a file of someone else's.
  std::vector<std::string> leftovers;
  const auto now = fs::file_time_type::clock::now();
  for (size_t i = 0; i < maxKeptDownloads + 5; ++i) {
    std::string name = fmt::format("0000{:04x}-0000-4000-8000-000000000000", i);
    if (i == 0) name += ".crdownload";
    writeText(dir + "/" + name, "%PDF eski");
    fs::last_write_time(dir + "/" + name, now - std::chrono::hours(100 - i));
    leftovers.push_back(name);
  }
  writeText(dir + "/notlar.txt", "kişisel not");
  fs::last_write_time(dir + "/notlar.txt", now - std::chrono::hours(1000));

  ASSERT_TRUE(s().Detail("29388"));
  auto f = s().DownloadReport("9001", dir);
  ASSERT_TRUE(f) << f.error().message();
  auto files = listFiles(dir);
  EXPECT_TRUE(files.contains("notlar.txt")) << "only the browser's files are removed";
  EXPECT_TRUE(files.contains(f->Name));
  EXPECT_EQ(files.size(), maxKeptDownloads + 1);
  for (size_t i = 0; i < leftovers.size(); ++i) {
    SCOPED_TRACE(leftovers[i]);
    EXPECT_EQ(files.contains(leftovers[i]), i >= leftovers.size() - (maxKeptDownloads - 1));
  }
}

TEST_F(ReadingTest, DownloadWithoutThePortalFunctionClicksTheExactLink) {
  portal().setScenario(Scenario{.fileFunction = false});
  ASSERT_TRUE(s().Detail("29388"));
  auto f = s().DownloadReport("9001", downloads("dl-links"));
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(readText(f->Path), seed_->at(1).files.at(1).content);

  ASSERT_TRUE(s().Detail("29388"));
  for (std::string id : {"777", "9001); alert(1"}) {
    SCOPED_TRACE(id);
    auto none = s().DownloadReport(id, downloads("dl-links"));
    ASSERT_FALSE(none);
    EXPECT_TRUE(base::is(none.error(), ErrKindUnexpectedPage)) << none.error().message();
    EXPECT_EQ(
        asSessionError(none.error()).Msg,
        fmt::format("indirme fonksiyonu bulunamadı (dosya {}) — portal değişmiş olabilir", id));
  }
}

TEST_F(ReadingTest, CreateFormAnnouncementAndCatalog) {
  auto a = s().LoadCreateForm();
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_TRUE(a->has_value());
  const auto& ann = **a;
  EXPECT_EQ(ann.Title, "Bayram tatili");
  EXPECT_EQ(ann.Body, "Numuneler 1 Mayıs'ta kabul edilmeyecektir. Tamam");
  EXPECT_EQ(ann.Hash, announcementHash(ann.Title, ann.Body));
  // Read before the pop-up was closed; closed afterwards.
  auto gone = s().page().evaluateBool(testCtx(), "!document.querySelector('.swal2-container')");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(*gone);

  auto items = s().Catalog();
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].TestID, "101");
  EXPECT_EQ((*items)[0].Name, "Hemogram");
  EXPECT_DOUBLE_EQ((*items)[0].Price, 250.5);
  EXPECT_EQ((*items)[0].CategorySlug, "hematoloji");
  EXPECT_EQ((*items)[1].Name, "Biyokimya Paneli");
  EXPECT_DOUBLE_EQ((*items)[1].Price, 0);
  EXPECT_EQ((*items)[2].Name, "Tiroid");
  EXPECT_DOUBLE_EQ((*items)[2].Price, 0);  // "yok" is not a number

  portal().setScenario(Scenario{.announcementTiny = true});
  auto tiny = s().LoadCreateForm();
  ASSERT_TRUE(tiny) << tiny.error().message();
  EXPECT_FALSE(tiny->has_value());
}

TEST_F(ReadingTest, SettingsThroughTheClinicId) {
  ASSERT_TRUE(s().Analyses(1));
  auto st = s().Settings();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(log_.has("[parslab] clinic id=317 (kaynak: window.clinicId)"));
  EXPECT_EQ(st->PaymentType, "cari");
  EXPECT_DOUBLE_EQ(st->DiscountPercentage, 12.5);
  EXPECT_DOUBLE_EQ(st->ClinicDebtAmount, 1500.75);
  EXPECT_TRUE(st->CollectDebtOnAnalysis);
  EXPECT_EQ(st->CourierFee, "75.00");

  portal().setScenario(Scenario{.clinicId = ""});
  ASSERT_TRUE(s().Analyses(1));
  auto none = s().Settings();
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::is(none.error(), ErrKindUnexpectedPage));
  auto msg = asSessionError(none.error()).Msg;
  EXPECT_TRUE(
      msg.starts_with("clinic id sayfada bulunamadı (portal değişmiş olabilir) — sayfadan örnek: "))
      << msg;
  EXPECT_NE(msg.find("ParsLab clinic portal"), std::string::npos) << msg;
}

TEST_F(ReadingTest, CheckNewReportsFollowsNewReports) {
  ASSERT_TRUE(s().Analyses(1));
  auto newest = [&] {
    auto body = s().CheckNewReports();
    EXPECT_TRUE(body) << body.error().message();
    return body ? nlohmann::json::parse(*body).value("id", 0LL) : 0LL;
  };
  EXPECT_EQ(newest(), portal().newestReportId());
  auto added = portal().addReport();
  EXPECT_EQ(newest(), std::stoll(added.files.at(0).id));
  auto rows = s().Analyses(1);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->at(0).ID, added.id);

  // The status is not looked at: an error page comes back as text.
  auto missing = s().fetchJSON("/yok");
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_NE(missing->find("Sayfa yok: /yok"), std::string::npos);
}

TEST_F(ReadingTest, CloudflareAndWrongPages) {
  portal().setScenario(Scenario{.cloudflare = true});
  auto rows = s().Analyses(3);
  ASSERT_FALSE(rows);
  EXPECT_TRUE(base::is(rows.error(), ErrKindCloudflare));
  EXPECT_EQ(asSessionError(rows.error()).Msg, "Cloudflare challenge (/analyzes)");
  auto d = s().Detail("29388");
  ASSERT_FALSE(d);
  EXPECT_EQ(asSessionError(d.error()).Msg, "Cloudflare challenge (detay 29388)");
  portal().setScenario({});
}

}  // namespace
}  // namespace korvane::parslab
