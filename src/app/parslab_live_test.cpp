// The reference-lab fetcher inside live mode, against the clinic server and
// portal stand-ins and real headless Chromium. Each worker cycle waits at
// a gate until the test lets the next one run, so the test changes the
// portal and the server between cycles.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/live_mode.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "clinic_server/clinic_server.h"
#include "parslab/browser_test_util.h"
#include "parslab/creds.h"
#include "parslab/state_file.h"
#include "parslab/worker_config.h"

namespace korvane::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace parslab::testing;
using std::chrono::milliseconds;

// The pause between the worker's cycles, opened one cycle at a time.
class CycleGate {
 public:
  bool pause(const base::Context& ctx) {
    std::unique_lock lock(mu_);
    ++ended_;
    cv_.notify_all();
    while (permits_ == 0) {
      if (ctx.done()) return false;
      cv_.wait_for(lock, milliseconds(20));
    }
    --permits_;
    return true;
  }
  // Lets the next cycle run and waits until it has ended.
  bool runCycle() {
    std::unique_lock lock(mu_);
    const int want = ended_ + 1;
    ++permits_;
    cv_.notify_all();
    return cv_.wait_for(lock, kWait * 2, [&] { return ended_ >= want; });
  }
  bool waitFirst() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWait * 2, [&] { return ended_ >= 1; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int ended_ = 0;
  int permits_ = 0;
};

std::vector<json> bodies(const std::vector<std::string>& texts) {
  std::vector<json> out;
  for (const auto& t : texts)
    out.push_back(json::parse(t));
  return out;
}

int uploadsOf(const std::vector<json>& reports, const std::string& fileID) {
  int n = 0;
  for (const auto& r : reports)
    n += r["file_id"] == fileID ? 1 : 0;
  return n;
}

TEST(ParslabLive, CyclesUploadEachNewReportOnceRetryAFailedUploadAndAlert) {
  portal();
  standins::ClinicServer clinic(standins::ClinicServer::Options{.apiKey = "anahtar-1"});
  ASSERT_TRUE(clinic.start());
  const std::string dir = scratchDir("live");
  ASSERT_FALSE(dir.empty());
  actAsUser(dir, "home");

  config::Config cfg;
  cfg.normalize();
  cfg.ServerURL = clinic.baseURL() + "/";
  cfg.APIKey = "anahtar-1";
  cfg.UIPort = -1;
  config::WorkerConfig wc;
  wc.Enabled = true;
  wc.CredsPath = dir + "/parslab-creds.json";
  wc.ProfileDir = dir + "/parslab-profile";
  wc.DownloadDir = dir + "/parslab-downloads";
  wc.StatePath = dir + "/parslab-state.json";
  cfg.Parslab = wc;
  ASSERT_TRUE(parslab::SaveCredsEncrypted(wc.CredsPath, {kEmail, kPassword}));

  CycleGate gate;
  LiveOptions opts;
  opts.life = base::Context::Background().WithCancel();
  opts.parslab.browserPath = cdp::testing::browserPath();
  opts.parslab.lockWait = std::chrono::seconds(5);
  opts.parslab.limits = testLimits();
  opts.parslab.pause = [&gate](const base::Context& ctx, milliseconds) { return gate.pause(ctx); };
  std::thread live([&] {
    auto st = runLive(dir + "/config.json", cfg, /*dryRun=*/false, opts);
    EXPECT_TRUE(st) << st.error().message();
  });
  auto reports = [&] { return bodies(clinic.parslabUploads("/api/lab/parslab/report")); };
  auto state = [&] { return parslab::loadState(wc.StatePath).value_or(parslab::workerState{}); };

  // First cycle: the cursor is set at the portal's newest report, nothing
  // old is uploaded; the settings and the announcement reach the server.
  ASSERT_TRUE(gate.waitFirst());
  base::testing::LogCapture log;
  EXPECT_EQ(state(),
            (parslab::workerState{.LastReportID = portal().newestReportId(), .Initialized = true}));
  EXPECT_TRUE(reports().empty());
  auto settings = bodies(clinic.parslabUploads("/api/lab/parslab/settings"));
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0]["clinic_id"], "317");
  EXPECT_EQ(settings[0]["settings"].size(), 8u);
  EXPECT_EQ(clinic.parslabUploads("/api/lab/parslab/announcement").size(), 1u);
  for (const auto& r : clinic.requests())
    EXPECT_EQ(r.header("Authorization"), "Bearer anahtar-1") << r.path;

  // A new report: uploaded with its bytes and the patient details. The
  // scan also takes the older listed files it has not uploaded yet.
  auto a = portal().addReport();
  ASSERT_TRUE(gate.runCycle());
  auto got = reports();
  const size_t afterFirstScan = got.size();
  ASSERT_EQ(uploadsOf(got, a.files[0].id), 1);
  ASSERT_EQ(got[0]["file_id"], a.files[0].id) << "the newest analysis comes first";
  EXPECT_EQ(got[0]["analysis_id"], a.id);
  EXPECT_EQ(got[0]["code"], a.code);
  EXPECT_EQ(got[0]["file_name"], a.files[0].name);
  EXPECT_EQ(got[0]["content_type"], "application/pdf");
  EXPECT_EQ(got[0]["data_base64"], parslab::encodeBase64(a.files[0].content));
  ASSERT_TRUE(got[0]["meta"].is_object());
  EXPECT_FALSE(got[0]["meta"].empty());
  auto s = state();
  EXPECT_TRUE(s.seen(a.files[0].id));
  EXPECT_EQ(s.LastReportID, portal().newestReportId());
  EXPECT_TRUE(fs::is_empty(wc.DownloadDir)) << "the uploaded file stays on disk";

  // Nothing new: nothing is uploaded.
  ASSERT_TRUE(gate.runCycle());
  EXPECT_EQ(reports().size(), afterFirstScan);
  EXPECT_TRUE(log.has(fmt::format("[parslab] yeni rapor yok (son #{})", s.LastReportID)));

  // The server refuses the next report once: the cursor stays, the next
  // cycle scans again and uploads it, the one after leaves it alone.
  clinic.script("POST", "/api/lab/parslab/report",
                standins::failWith(503, R"({"error":"bakımda"})"));
  const int64_t before = s.LastReportID;
  auto b = portal().addReport();
  const size_t tries = clinic.requests("/api/lab/parslab/report").size();
  ASSERT_TRUE(gate.runCycle());
  EXPECT_EQ(clinic.requests("/api/lab/parslab/report").size(), tries + 1);
  EXPECT_EQ(reports().size(), afterFirstScan);
  s = state();
  EXPECT_FALSE(s.seen(b.files[0].id));
  EXPECT_EQ(s.LastReportID, before);
  EXPECT_EQ(log.starting(fmt::format("[parslab] rapor {} yüklenemedi: ", b.files[0].id)).size(),
            1u);

  ASSERT_TRUE(gate.runCycle());
  ASSERT_TRUE(gate.runCycle());
  got = reports();
  EXPECT_EQ(uploadsOf(got, b.files[0].id), 1);
  EXPECT_EQ(uploadsOf(got, a.files[0].id), 1);
  EXPECT_EQ(got.size(), afterFirstScan + 1);
  s = state();
  EXPECT_TRUE(s.seen(b.files[0].id));
  EXPECT_EQ(s.LastReportID, portal().newestReportId());

  // Failing cycles: the third in a row alerts, and so does the fourth.
  auto scenario = portal().scenario();
  auto cf = scenario;
  cf.cloudflare = true;
  portal().setScenario(cf);
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(gate.runCycle());
    EXPECT_TRUE(clinic.parslabUploads("/api/lab/parslab/alert").empty()) << i;
  }
  ASSERT_TRUE(gate.runCycle());
  auto alerts = bodies(clinic.parslabUploads("/api/lab/parslab/alert"));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]["kind"], "cloudflare");
  EXPECT_EQ(alerts[0]["failures"], 3);
  ASSERT_TRUE(gate.runCycle());
  alerts = bodies(clinic.parslabUploads("/api/lab/parslab/alert"));
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[1]["failures"], 4);
  EXPECT_TRUE(alerts[1]["message"].get<std::string>().starts_with("[cloudflare] "));
  EXPECT_EQ(log.starting("[parslab] tur başarısız (üst üste 4): [cloudflare] ").size(), 1u);
  portal().setScenario(scenario);

  opts.life.Cancel();
  live.join();
  base::Logger::process().setDestinations({base::stderrDestination()});
  EXPECT_EQ(filesWithPassword(dir), std::vector<std::string>{});
  ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvane::app
