// The parslab-probe and parslab-fetch modes against real headless Chromium
// and the portal stand-in.
#include "app/parslab_modes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "parslab/browser_test_util.h"
#include "parslab/creds.h"

namespace korvane::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace parslab::testing;

// The JSON documents printed one after another.
std::vector<json> printed(const std::string& out) {
  std::vector<json> docs;
  std::istringstream in(out);
  while (true) {
    in >> std::ws;
    if (in.eof()) break;
    json j;
    in >> j;
    docs.push_back(std::move(j));
  }
  return docs;
}

class ParslabModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portal().setScenario({});
    dir_ = scratchDir("modes");
    ASSERT_FALSE(dir_.empty());
    actAsUser(dir_, "home");
    creds_ = dir_ + "/parslab-creds.json";
    profile_ = dir_ + "/parslab-profile";
    ASSERT_TRUE(parslab::SaveCredsEncrypted(creds_, {kEmail, kPassword}));
    io_.out = &out_;
    io_.tuning.browserPath = cdp::testing::browserPath();
    io_.tuning.lockWait = std::chrono::seconds(5);
    io_.tuning.limits = testLimits();
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  std::string dir_, creds_, profile_;
  std::ostringstream out_;
  ParslabModeIO io_;
  base::testing::LogCapture log_;
};

TEST_F(ParslabModesTest, ProbePrintsWhatItReadAndWritesNothing) {
  auto st = runParslabProbe(creds_, profile_, false, io_);
  ASSERT_TRUE(st) << st.error().message();
  auto docs = printed(out_.str());
  ASSERT_EQ(docs.size(), 1u) << out_.str();
  const json& r = docs[0];
  EXPECT_EQ(r["logged_in"], true);
  ASSERT_TRUE(r.contains("settings"));
  ASSERT_GT(r["catalog_count"].get<int>(), 0);
  EXPECT_LE(r["catalog_first"].size(), 5u);
  EXPECT_EQ(r["announcement"]["title"], portal().scenario().announcementTitle);
  EXPECT_EQ(json::parse(r["new_reports"].get<std::string>())["id"], portal().newestReportId());
  EXPECT_FALSE(r.contains("err_kind"));
  EXPECT_TRUE(log_.has(fmt::format("✓ SONDA BAŞARILI — oturum açık, {} test okundu, ayar alındı",
                                   r["catalog_count"].get<int>())));
  EXPECT_EQ(
      log_.starting("ParsLab sondası başlıyor (profil=" + profile_ + ", görünür=false)").size(),
      1u);
  EXPECT_EQ(out_.str().find(kPassword), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ + "/parslab-state.json"));
}

TEST_F(ParslabModesTest, ProbeFailures) {
  // A wrong password: the result is printed, then the process ends.
  ASSERT_TRUE(parslab::SaveCredsEncrypted(creds_, {kEmail, "yanlış-parola"}));
  io_.tuning.limits.loginWait = std::chrono::seconds(3);  // the refused sign-in waits this long
  auto st = runParslabProbe(creds_, profile_, false, io_);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("SONDA BAŞARISIZ [login_failed]: "))
      << st.error().message();
  auto docs = printed(out_.str());
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["logged_in"], false);
  EXPECT_EQ(docs[0]["err_kind"], "login_failed");
  EXPECT_EQ(log_.starting("[parslab] SONDA HATASI [login_failed]: ").size(), 1u);

  // No account file: the message shows the shape of one.
  const std::string missing = dir_ + "/yok.json";
  st = runParslabProbe(missing, profile_, false, io_);
  ASSERT_FALSE(st);
  EXPECT_TRUE(
      st.error().message().starts_with("ParsLab kimlik dosyası okunamadı (" + missing + "): "));
  EXPECT_TRUE(st.error().message().ends_with(
      "\nÖrnek oluştur: {\"email\":\"...\",\"password\":\"...\"} → " + missing));
}

TEST_F(ParslabModesTest, FetchDownloadsTheNewestAnalysisFirstReport) {
  const std::string outDir = dir_ + "/indirilen";
  auto newest = portal().analyses().front();
  auto st = runParslabFetch(creds_, profile_, "", outDir, false, io_);
  ASSERT_TRUE(st) << st.error().message();
  auto docs = printed(out_.str());
  ASSERT_EQ(docs.size(), 3u) << out_.str();
  EXPECT_EQ(docs[0].size(), portal().analyses().size());
  EXPECT_EQ(docs[0][0]["id"], newest.id);
  EXPECT_EQ(docs[2]["name"].is_string(), true);
  const std::string path = docs[2]["path"].get<std::string>();
  EXPECT_EQ(readText(path), newest.files[0].content);
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(outDir));
  EXPECT_TRUE(
      log_.has(fmt::format("✓ KEŞİF BAŞARILI — rapor indi: {} ({} bayt)",
                           docs[2]["name"].get<std::string>(), newest.files[0].content.size())));
}

TEST_F(ParslabModesTest, FetchWithoutAnalysesAsksForAnID) {
  auto saved = portal().analyses();
  portal().setAnalyses({});
  auto st = runParslabFetch(creds_, profile_, "", dir_ + "/indirilen", false, io_);
  portal().setAnalyses(saved);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "listede analiz yok → --parslab-analysis ile id ver");
  EXPECT_TRUE(log_.has("[parslab] listede 0 analiz görüldü"));

  // Without an account file nothing is started.
  st = runParslabFetch(dir_ + "/yok.json", profile_, "", dir_, false, io_);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("ParsLab kimlik dosyası okunamadı ("));
}

}  // namespace
}  // namespace korvane::app
