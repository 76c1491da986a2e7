// Worker cycles against real headless Chromium and the portal stand-in,
// with a recording uploader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "base/file.h"
#include "base/testing/log_capture.h"
#include "parslab/browser_test_util.h"
#include "parslab/fake_uploader.h"
#include "parslab/worker.h"

namespace korvane::parslab {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Room for a cycle that downloads every listed file.
base::Context cycleCtx() {
  return base::Context::Background().WithTimeout(kWait * 3);
}

class WorkerCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portal().setScenario({});
    dir_ = scratchDir("worker");
    ASSERT_FALSE(dir_.empty());
    w_.Cfg = normalize(WorkerConfig{.Enabled = true,
                                    .CredsPath = dir_ + "/creds.json",
                                    .ProfileDir = dir_ + "/profile",
                                    .DownloadDir = dir_ + "/downloads",
                                    .StatePath = dir_ + "/state.json"});
    w_.Uploader = up_;
    w_.CredsFolders = {dir_};
    w_.Tuning.browserPath = cdp::testing::browserPath();
    w_.Tuning.lockWait = std::chrono::seconds(5);
    w_.Tuning.limits = testLimits();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Sorted: the files of one analysis come in the order the page gives.
  std::vector<std::string> uploadedIDs() const {
    std::vector<std::string> ids;
    for (const auto& r : up_->reports())
      ids.push_back(r.FileID);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // How often the analysis pages were opened.
  static int detailViews() {
    int n = 0;
    for (const auto& a : portal().analyses())
      n += portal().hits("GET /analyzes/" + a.id + "/view");
    return n;
  }
  // The file ids of the `n` newest analyses, sorted.
  static std::vector<std::string> newestFiles(size_t n) {
    std::vector<std::string> ids;
    auto list = portal().analyses();
    for (size_t i = 0; i < n && i < list.size(); ++i)
      for (const auto& f : list[i].files)
        ids.push_back(f.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::string dir_;
  std::shared_ptr<FakeUploader> up_ = std::make_shared<FakeUploader>();
  Worker w_;
  base::testing::LogCapture log_;
};

TEST_F(WorkerCycleTest, FirstCycleWithBackfillUploadsTheNewestAnalysesFiles) {
  w_.Cfg.Backfill = 2;
  const auto want = newestFiles(2);
  ASSERT_FALSE(want.empty());
  cycleResult r = w_.cycle(cycleCtx(), {kEmail, kPassword});
  ASSERT_FALSE(r.err) << r.err->message();
  EXPECT_EQ(uploadedIDs(), want);
  EXPECT_EQ(r.uploaded, static_cast<int>(want.size()));
  EXPECT_EQ(r.newest, portal().newestReportId());
  EXPECT_GT(r.catalog, 0);
  EXPECT_TRUE(r.settings.has_value());
  workerState s = loadState(w_.Cfg.StatePath).value();
  EXPECT_TRUE(s.Initialized);
  EXPECT_EQ(s.LastReportID, portal().newestReportId());
  for (const auto& id : want)
    EXPECT_TRUE(s.seen(id)) << id;
  EXPECT_TRUE(log_.has("[parslab] ilk tur: son 2 analiz geriye dönük çekilecek"));
  EXPECT_TRUE(fs::is_empty(w_.Cfg.DownloadDir));
}

TEST_F(WorkerCycleTest, SeenFilesAreSkippedAndAFailedUploadKeepsTheCursor) {
  const auto all = newestFiles(10);
  ASSERT_GE(all.size(), 2u);
  // An unknown cursor scans; the first file is already uploaded.
  saveState(w_.Cfg.StatePath,
            workerState{.LastReportID = 0, .SeenFiles = {{all[0], true}}, .Initialized = true});
  up_->failWith("/api/lab/parslab/report http 503: bakımda");
  cycleResult r = w_.cycle(cycleCtx(), {kEmail, kPassword});
  ASSERT_FALSE(r.err) << "failed uploads do not fail the cycle";
  EXPECT_EQ(r.uploaded, 0);
  auto tried = uploadedIDs();
  std::vector<std::string> rest = all;
  std::erase(rest, all[0]);
  EXPECT_EQ(tried, rest);
  workerState s = loadState(w_.Cfg.StatePath).value();
  EXPECT_EQ(s.LastReportID, 0) << "the cursor did not move on";
  EXPECT_EQ(s.SeenFiles.size(), 1u);
  // Their copies are gone: the next try downloads them again, and patient
  // reports do not pile up on disk.
  EXPECT_TRUE(fs::is_empty(w_.Cfg.DownloadDir));
}

TEST_F(WorkerCycleTest, AFailedDownloadKeepsTheCursorToo) {
  // The newest report's download never finishes.
  const auto before = portal().analyses();
  struct Restore {
    const std::vector<standins::parslab::PortalAnalysis>& list;
    ~Restore() { portal().setAnalyses(list); }
  } restore{before};
  auto list = before;
  ASSERT_FALSE(list.empty());
  ASSERT_FALSE(list.front().files.empty());
  list.front().files.front().stall = true;
  const std::string stalled = list.front().files.front().id;
  portal().setAnalyses(list);
  w_.Tuning.limits.download = std::chrono::seconds(2);
  saveState(w_.Cfg.StatePath, workerState{.LastReportID = 0, .Initialized = true});
  cycleResult r = w_.cycle(cycleCtx(), {kEmail, kPassword});
  ASSERT_FALSE(r.err) << r.err->message();
  workerState s = loadState(w_.Cfg.StatePath).value();
  EXPECT_FALSE(s.seen(stalled));
  EXPECT_EQ(s.LastReportID, 0) << "the file that never arrived is tried again next cycle";
  EXPECT_FALSE(log_.containing("rapor " + stalled + " indirilemedi").empty());
}

// What a cycle could not read comes through on the next one, once the
// portal (or the state file) is readable again; nothing is skipped for good.
TEST_F(WorkerCycleTest, WhatACycleCouldNotReadComesThroughOnTheNext) {
  const auto seed = portal().analyses();
  ASSERT_GE(seed.size(), 2u);
  const std::string newestFile = seed[0].files.at(0).id;  // the only file of the newest analysis
  // Everything but the newest analysis's file was uploaded before.
  workerState before{.LastReportID = std::stoll(seed[1].files.at(0).id), .Initialized = true};
  for (size_t i = 1; i < seed.size(); ++i)
    for (const auto& f : seed[i].files)
      before.SeenFiles[f.id] = true;
  ASSERT_LT(before.LastReportID, portal().newestReportId());

  struct Case {
    const char* name;
    std::optional<workerState> start;  // none: no state file yet
    int backfill;
    // Makes the first cycle fall short; returns what mends it.
    std::function<std::function<void()>(const std::string& statePath)> breakIt;
    bool firstFails;
    std::vector<std::string> want;  // uploaded over both cycles, sorted
  };
  const Case cases[] = {
      {"the newest analysis's page cannot be read",
       before,
       0,
       [&](const std::string&) {
         auto list = seed;
         list[0].pageFails = true;
         portal().setAnalyses(list);
         return [&] { portal().setAnalyses(seed); };
       },
       false,
       {newestFile}},
      {"the state file cannot be read",
       before,
       0,
       [&](const std::string& path) {
         fs::remove(path);
         fs::create_symlink(path, path);  // opening it fails, as under a lock
         return [path, &before] {
           fs::remove(path);
           saveState(path, before);
         };
       },
       true,
       {newestFile}},
      {"the list cannot be read during the backfill", std::nullopt, 2,
       [&](const std::string&) {
         portal().setScenario(standins::parslab::Scenario{.listFails = true});
         return [] { portal().setScenario({}); };
       },
       true, newestFiles(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    up_ = std::make_shared<FakeUploader>();
    w_.Uploader = up_;
    w_.Cfg.Backfill = c.backfill;
    w_.Cfg.StatePath = fmt::format("{}/state-{}.json", dir_, &c - cases);
    if (c.start) saveState(w_.Cfg.StatePath, *c.start);
    auto mend = c.breakIt(w_.Cfg.StatePath);
    cycleResult first = w_.cycle(cycleCtx(), {kEmail, kPassword});
    EXPECT_EQ(first.err.has_value(), c.firstFails)
        << (first.err ? first.err->message() : "the first cycle succeeded");
    if (c.start) {
      // The cursor and the uploaded ids were neither moved on nor lost.
      EXPECT_TRUE(fs::is_symlink(w_.Cfg.StatePath) ||
                  loadState(w_.Cfg.StatePath).value() == *c.start);
    } else {
      EXPECT_FALSE(loadState(w_.Cfg.StatePath).value().Initialized)
          << "a backfill that did not scan runs again";
    }
    mend();
    cycleResult second = w_.cycle(cycleCtx(), {kEmail, kPassword});
    ASSERT_FALSE(second.err) << second.err->message();
    EXPECT_EQ(uploadedIDs(), c.want);
    workerState s = loadState(w_.Cfg.StatePath).value();
    EXPECT_TRUE(s.Initialized);
    EXPECT_EQ(s.LastReportID, portal().newestReportId());
  }
}

// A download that finishes only while the next one is awaited must not be
// taken for it: every report reaches the server once, under its own id and
// analysis, with the portal's bytes.
TEST_F(WorkerCycleTest, ALateDownloadIsNeverUploadedAsAnotherReport) {
  const auto seed = portal().analyses();
  struct Restore {
    const std::vector<standins::parslab::PortalAnalysis>& list;
    ~Restore() { portal().setAnalyses(list); }
  } restore{seed};
  auto list = seed;
  ASSERT_FALSE(list.front().files.empty());
  list.front().files.front().late = true;  // the first file the scan downloads
  portal().setAnalyses(list);
  w_.Cfg.Backfill = 3;
  w_.Tuning.limits.download = std::chrono::seconds(2);

  cycleResult first = w_.cycle(cycleCtx(), {kEmail, kPassword});
  ASSERT_FALSE(first.err) << first.err->message();
  w_.Tuning.limits = testLimits();
  cycleResult second = w_.cycle(cycleCtx(), {kEmail, kPassword});
  ASSERT_FALSE(second.err) << second.err->message();

  std::map<std::string, int> times;
  for (const auto& r : up_->reports())
    ++times[r.FileID];
  for (const auto& a : seed) {
    for (const auto& f : a.files) {
      SCOPED_TRACE(f.id);
      EXPECT_EQ(times[f.id], 1) << "uploaded once";
      for (const auto& r : up_->reports()) {
        if (r.FileID != f.id) continue;
        EXPECT_EQ(r.AnalysisID, a.id);
        EXPECT_EQ(r.FileName, f.name);
        EXPECT_EQ(r.DataBase64, encodeBase64(f.content)) << "the portal's own bytes";
      }
    }
  }
  EXPECT_EQ(up_->reports().size(), newestFiles(3).size());
  EXPECT_TRUE(fs::is_empty(w_.Cfg.DownloadDir));
}

TEST_F(WorkerCycleTest, NewestIDUnchangedScansNothing) {
  saveState(w_.Cfg.StatePath,
            workerState{.LastReportID = portal().newestReportId(), .Initialized = true});
  const int views = detailViews();
  cycleResult r = w_.cycle(cycleCtx(), {kEmail, kPassword});
  ASSERT_FALSE(r.err);
  EXPECT_TRUE(up_->reports().empty());
  EXPECT_TRUE(
      log_.has(fmt::format("[parslab] yeni rapor yok (son #{})", portal().newestReportId())));
  EXPECT_EQ(detailViews(), views) << "no analysis was opened";
}

TEST_F(WorkerCycleTest, RunStopsWithoutAnAccountAndWhenCancelled) {
  auto st = w_.Run(base::Context::Background());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(base::ErrNotExist)) << st.error().message();

  ASSERT_TRUE(SaveCredsEncrypted(w_.Cfg.CredsPath, {kEmail, kPassword}));
  auto stats = std::make_shared<Stats>();
  w_.Stats = stats;
  auto ctx = base::Context::Background().WithCancel();
  int pauses = 0;
  w_.Tuning.pause = [&](const base::Context&, std::chrono::milliseconds interval) {
    EXPECT_EQ(interval, std::chrono::minutes(15));
    ++pauses;
    ctx.Cancel();
    return false;
  };
  st = w_.Run(ctx);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(base::ErrCanceled));
  EXPECT_EQ(pauses, 1);
  Status s = stats->snapshot();
  EXPECT_TRUE(s.LastOK) << s.LastError;
  EXPECT_EQ(s.LastReportID, portal().newestReportId());
}

}  // namespace
}  // namespace korvane::parslab
