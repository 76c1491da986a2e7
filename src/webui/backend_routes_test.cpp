// Routes backed by the parts above the console (discovery, updater,
// reference-lab manager, ministry heartbeat, Npcap download), each through a
// recording stand-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/testing/log_capture.h"
#include "config/config.h"
#include "outbox/refused.h"
#include "outbox/results.h"
#include "supervisor/supervisor.h"
#include "webui/server.h"
#include "webui/test_support.h"

namespace korvane::webui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;
using testing::Running;

struct FakeDiscovery : DiscoveryManager {
  std::mutex mu;
  std::vector<std::vector<int>> scans;
  std::vector<std::pair<std::string, int>> passive;
  int stops = 0;
  int scanStops = 0;
  base::Status passiveResult = base::ok();
  std::string SnapshotJSON() override {
    return R"({"scanning":true,"hosts":[{"ip":"10.0.0.5","port":5100}],"sniff_available":true,)"
           R"("note":"<b>&"})";
  }
  base::Status Scan(std::vector<int> ports) override {
    std::lock_guard lock(mu);
    scans.push_back(std::move(ports));
    return base::ok();
  }
  void StopScan() override {
    std::lock_guard lock(mu);
    ++scanStops;
  }
  base::Status StartPassive(const std::string& iface, int minutes) override {
    std::lock_guard lock(mu);
    passive.emplace_back(iface, minutes);
    return passiveResult;
  }
  void StopPassive() override {
    std::lock_guard lock(mu);
    ++stops;
  }
};

struct FakeUpdater : Updater {
  std::atomic<bool> applying{false};
  std::atomic<int> applies{0};
  std::atomic<int> autoSet{-1};
  base::Status checkResult = base::ok();
  base::Status applyResult = base::ok();
  std::string StatusJSON() override { return R"({"current":"0.3.32","available":true})"; }
  base::Status Check(const base::Context& ctx) override {
    EXPECT_TRUE(ctx.deadline().has_value());
    return checkResult;
  }
  bool Applying() override { return applying; }
  base::Status Apply(const base::Context&) override {
    ++applies;
    return applyResult;
  }
  void SetAutoUpdate(bool on) override { autoSet = on ? 1 : 0; }
};

struct FakeParslab : ParslabConsole, supervisor::ParslabManager {
  std::mutex mu;
  config::WorkerConfig cfg{.Enabled = true, .PollMinutes = 30, .Backfill = 4};
  std::vector<std::pair<std::string, std::string>> saved;
  int deletes = 0;
  base::Status credsResult = base::ok();
  std::string StatusJSON() override {
    std::lock_guard lock(mu);
    return fmt::format(R"({{"enabled":{},"poll_minutes":{},"has_creds":true}})", cfg.Enabled,
                       cfg.PollMinutes);
  }
  config::WorkerConfig Config() override {
    std::lock_guard lock(mu);
    return cfg;
  }
  void SetConfig(const config::WorkerConfig& c) override {
    std::lock_guard lock(mu);
    cfg = c;
  }
  base::Status SaveCredentials(const std::string& email, const std::string& pw) override {
    std::lock_guard lock(mu);
    saved.emplace_back(email, pw);
    return credsResult;
  }
  base::Status DeleteCredentials() override {
    std::lock_guard lock(mu);
    ++deletes;
    return credsResult;
  }
  ParslabTestResult Test(const base::Context& ctx) override {
    EXPECT_TRUE(ctx.deadline().has_value());
    return {false, 0, std::nullopt, "auth", "giriş reddedildi"};
  }
};

struct FakeMinistry : MinistryStatus {
  std::string CheckNow(const base::Context&) override { return "oturum açık"; }
  std::optional<std::string> LastQueueRunJSON() override {
    return R"({"result":"ok","label":"Reçete <1>"})";
  }
  std::string State() override { return "open"; }
};

class BackendRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("webui-be-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    server.Store = std::make_shared<state::Store>("0.3.32", false);
    config::Config cfg;
    cfg.Interface = "eth7";
    cfg.Parslab = parslab->cfg;
    cfg.normalize();
    cfgPath = (dir / "config.json").string();
    ASSERT_TRUE(config::Save(cfgPath, cfg));
    server.Ctrl = supervisor::New(cfgPath, cfg, server.Store, /*dryRun=*/true);
    server.Ctrl->AttachParslab(parslab);
    server.Parslab = parslab;
    server.Exit = exits.seam();
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  std::string cfgPath;
  std::shared_ptr<FakeParslab> parslab = std::make_shared<FakeParslab>();
  testing::ExitRecorder exits;
  Server server;
};

TEST_F(BackendRoutesTest, Discovery) {
  auto disc = std::make_shared<FakeDiscovery>();
  server.Disc = disc;
  Running run(server);
  auto snap = run.get("/api/discover");
  EXPECT_EQ(snap.body.find('<'), std::string::npos);  // escaped on the way through
  EXPECT_EQ(snap.json()["note"], "<b>&");
  EXPECT_EQ(snap.json()["hosts"][0]["port"], 5100);

  EXPECT_EQ(run.post("/api/discover/scan", R"({"ports": [5100, 6000]})").json(),
            json::parse(R"({"ok": true})"));
  EXPECT_EQ(run.post("/api/discover/scan", "{}").json()["ok"], true);
  EXPECT_EQ(disc->scans, (std::vector<std::vector<int>>{{5100, 6000}, {}}));
  // Port lists that would scan for days are refused before any scan starts.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"ports": [5100, 70000]})", "port 70000 geçersiz: 1-65535 arası olmalı"},
      {R"({"ports": [0]})", "port 0 geçersiz: 1-65535 arası olmalı"},
      {R"({"ports": [5100, 5100]})", "port 5100 iki kez verildi"},
      {R"({"ports": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]})",
       "en fazla 16 port taranabilir (17 verildi)"},
      {R"({"ports": [1e10]})", "portlar 1-65535 arası tam sayıların listesi olmalı"},
      {R"({"ports": "5100"})", "portlar 1-65535 arası tam sayıların listesi olmalı"},
  };
  for (const auto& [body, error] : refused) {
    SCOPED_TRACE(body);
    EXPECT_EQ(run.post("/api/discover/scan", body).json(), json({{"ok", false}, {"error", error}}));
  }
  EXPECT_EQ(disc->scans.size(), 2u);
  EXPECT_EQ(run.post("/api/discover/scan", R"({"action": "stop"})").json(),
            json::parse(R"({"ok": true})"));
  EXPECT_EQ(disc->scanStops, 1);

  struct Case {
    const char* body;
    int minutes;  // 0: not started
    const char* answer;
  };
  const Case cases[] = {
      {R"({"action": "start", "minutes": 30})", 10, R"({"ok": true})"},
      {R"({"action": "start", "minutes": 0})", 2, R"({"ok": true})"},
      {R"({"action": "start", "minutes": -4})", 2, R"({"ok": true})"},
      {R"({"action": "start", "minutes": 5})", 5, R"({"ok": true})"},
      {R"({"action": "start", "minutes": 10})", 10, R"({"ok": true})"},
      {R"({"action": "start", "minutes": "7"})", 2, R"({"ok": true})"},
      {R"({"action": "start"})", 2, R"({"ok": true})"},
      {R"({"action": "listen"})", 0, R"({"ok": false, "error": "geçersiz eylem"})"},
      {R"({"action": "stop"})", 0, R"({"ok": true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    size_t before = disc->passive.size();
    EXPECT_EQ(run.post("/api/discover/passive", c.body).json(), json::parse(c.answer));
    if (c.minutes > 0) {
      ASSERT_EQ(disc->passive.size(), before + 1);
      EXPECT_EQ(disc->passive.back(), std::make_pair(std::string("eth7"), c.minutes));
    } else {
      EXPECT_EQ(disc->passive.size(), before);
    }
  }
  EXPECT_EQ(disc->stops, 1);

  disc->passiveResult = base::fail("npcap yok");
  EXPECT_EQ(run.post("/api/discover/passive", R"({"action": "start"})").json(),
            json::parse(R"({"ok": false, "error": "npcap yok"})"));
}

TEST_F(BackendRoutesTest, UpdaterRoutes) {
  auto upd = std::make_shared<FakeUpdater>();
  server.Upd = upd;
  Running run(server);
  EXPECT_EQ(run.get("/api/update").json(),
            json::parse(R"({"current": "0.3.32", "available": true})"));
  EXPECT_EQ(run.post("/api/update/check").json(),
            json::parse(R"({"ok": true, "status": {"current": "0.3.32", "available": true}})"));
  upd->checkResult = base::fail("sunucu yanıt vermedi");
  EXPECT_EQ(run.post("/api/update/check").json(),
            json::parse(R"({"ok": false, "error": "sunucu yanıt vermedi"})"));

  // The switch is saved in the configuration, then handed to the updater.
  EXPECT_EQ(run.post("/api/update/auto", R"({"value": true})").json(),
            json::parse(R"({"ok": true, "value": true})"));
  EXPECT_EQ(upd->autoSet, 1);
  EXPECT_TRUE(config::Load(cfgPath)->AutoUpdate);
  // Saving the configuration sets the updater from the saved record.
  EXPECT_EQ(run.post("/api/config", R"({"auto_update": false})").json()["ok"], true);
  EXPECT_EQ(upd->autoSet, 0);
}

TEST_F(BackendRoutesTest, UpdateApplyRunsInTheBackgroundAndExits) {
  auto upd = std::make_shared<FakeUpdater>();
  server.Upd = upd;
  Running run(server);
  upd->applying = true;
  EXPECT_EQ(run.post("/api/update/apply").json(), json::parse(R"({"ok": true, "started": true})"));
  EXPECT_EQ(upd->applies, 0);  // one is under way already

  upd->applying = false;
  upd->applyResult = base::fail("güncelleme yok");
  EXPECT_EQ(run.post("/api/update/apply").json()["started"], true);
  ASSERT_TRUE(eventually([&] { return upd->applies == 1; }));

  upd->applyResult = base::ok();
  EXPECT_EQ(run.post("/api/update/apply").json()["started"], true);
  ASSERT_TRUE(eventually([&] { return !exits.codes().empty(); }));
  EXPECT_EQ(upd->applies, 2);
  EXPECT_EQ(exits.codes(), std::vector<int>{0});  // only the successful apply ended it
}

TEST_F(BackendRoutesTest, ParslabConfig) {
  Running run(server);
  EXPECT_EQ(run.get("/api/parslab").json(),
            json::parse(R"({"available": true, "status": {"enabled": true, "poll_minutes": 30,
                "has_creds": true}})"));
  struct Case {
    const char* body;
    bool enabled;
    int poll;
    int backfill;
  };
  // poll_minutes of 0 keeps the interval; backfill always follows the body.
  const Case cases[] = {
      {R"({"enabled": false, "poll_minutes": 0, "backfill": 7})", false, 30, 7},
      {R"({"enabled": true, "poll_minutes": 15})", true, 15, 0},
      {R"({"enabled": true, "poll_minutes": -5, "backfill": 2})", true, 15, 2},
      // Keys match without case, in the test for presence as in the reading.
      {R"({"Enabled": true, "POLL_MINUTES": 20, "Backfill": 3})", true, 20, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto j = run.post("/api/parslab/config", c.body).json();
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["status"]["poll_minutes"], c.poll);
    auto saved = config::Load(cfgPath)->Parslab.value_or(config::WorkerConfig{});
    EXPECT_EQ(saved.Enabled, c.enabled);
    EXPECT_EQ(saved.PollMinutes, c.poll);
    EXPECT_EQ(saved.Backfill, c.backfill);
    EXPECT_EQ(parslab->Config(), saved);  // the manager got the settings
  }
  const char* bad[] = {"not json", R"({"enabled": "yes"})", R"({"Enabled": "yes"})",
                       R"({"poll_minutes": 1.5})", "[]"};
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    EXPECT_EQ(run.post("/api/parslab/config", body).json(),
              json::parse(R"({"ok": false, "error": "geçersiz gövde"})"));
  }
  EXPECT_EQ(run.call("GET", "/api/parslab/config").status, 400);
}

TEST_F(BackendRoutesTest, ParslabCredentials) {
  Running run(server);
  struct Case {
    const char* body;
    bool ok;
  };
  const Case missing[] = {
      {R"({"email": "  ", "password": "gizli"})", false},
      {R"({"email": "a@b.test", "password": ""})", false},
      {"garbage", false},
  };
  for (const auto& c : missing) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(run.post("/api/parslab/credentials", c.body).json(),
              json::parse(R"({"ok": false, "error": "e-posta ve parola gerekli"})"));
  }
  EXPECT_TRUE(parslab->saved.empty());

  auto j = run.post("/api/parslab/credentials",
                    R"({"email": "  lab@klinik.test\n", "password": "s3cret<>"})");
  EXPECT_EQ(j.json()["ok"], true);
  EXPECT_EQ(j.body.find("s3cret"), std::string::npos);
  ASSERT_EQ(parslab->saved.size(), 1u);
  EXPECT_EQ(parslab->saved[0],
            std::make_pair(std::string("lab@klinik.test"), std::string("s3cret<>")));

  EXPECT_EQ(run.call("DELETE", "/api/parslab/credentials").json()["ok"], true);
  EXPECT_EQ(parslab->deletes, 1);
  parslab->credsResult = base::fail("silinemedi");
  EXPECT_EQ(run.call("DELETE", "/api/parslab/credentials").json(),
            json::parse(R"({"ok": false, "error": "silinemedi"})"));
  EXPECT_EQ(run.call("PUT", "/api/parslab/credentials", "{}").status, 405);
}

TEST_F(BackendRoutesTest, ParslabTestAnswer) {
  Running run(server);
  EXPECT_EQ(run.post("/api/parslab/test").json(), json::parse(R"({
      "ok": false, "logged_in": false, "catalog_count": 0, "settings": null,
      "err_kind": "auth", "error": "giriş reddedildi",
      "status": {"enabled": true, "poll_minutes": 30, "has_creds": true}})"));
}

TEST_F(BackendRoutesTest, ParslabNeedsTheSupervisor) {
  server.Ctrl.reset();
  Running run(server);
  EXPECT_EQ(run.get("/api/parslab").json(), json::parse(R"({"available": false})"));
  EXPECT_EQ(run.post("/api/parslab/credentials", "{}").status, 400);
}

TEST_F(BackendRoutesTest, MinistryStatusAndCheck) {
  server.Ministry = std::make_shared<FakeMinistry>();
  base::testing::LogCapture log;
  {
    Running run(server);
    auto st = run.get("/api/ministry");
    EXPECT_EQ(st.body.find('<'), std::string::npos);
    EXPECT_EQ(st.json(), json::parse(R"({"available": true, "state": "open",
        "last_queue_run": {"result": "ok", "label": "Reçete <1>"}})"));
    EXPECT_EQ(run.post("/api/ministry/check").json(),
              json::parse(R"({"ok": true, "started": true})"));
    EXPECT_TRUE(
        log.waitFor("[ministry] yerel UI kontrolü sonucu: oturum açık", 1, testing::deadline));
  }
}

TEST_F(BackendRoutesTest, NpcapDownloadAndInstall) {
  std::string file = (dir / "npcap-installer.exe").string();
  base::Result<std::string> download = file;
  server.OnNpcapDownload = [&] { return download; };
  bool interactive = false;
  server.Interactive = [&] { return interactive; };
  std::vector<std::string> started;
  base::Status startResult = base::ok();
  server.StartInstaller = [&](const std::string& p) {
    started.push_back(p);
    return startResult;
  };
  Running run(server);
  const std::string url = NpcapURL;

  EXPECT_EQ(run.post("/api/npcap/download", "").json(),
            (json{{"ok", true}, {"path", file}, {"url", url}}));
  EXPECT_EQ(run.post("/api/npcap/install", "").json(),
            (json{{"ok", true},
                  {"path", file},
                  {"started", false},
                  {"note",
                   "Agent arka plan görevi olarak koşuyor — installer'ı bu bilgisayarda oturum "
                   "açan kullanıcı çalıştırmalı."}}));
  EXPECT_TRUE(started.empty());

  interactive = true;
  EXPECT_EQ(run.post("/api/npcap/install", "").json(),
            (json{{"ok", true}, {"path", file}, {"started", true}}));
  EXPECT_EQ(started, std::vector<std::string>{file});
  startResult = base::fail("exec: cmd bulunamadı");
  EXPECT_EQ(run.post("/api/npcap/install", "").json(),
            (json{{"ok", true},
                  {"path", file},
                  {"started", false},
                  {"note", "Başlatılamadı: exec: cmd bulunamadı"}}));

  download = base::fail("npcap indirme http 404");
  for (const char* path : {"/api/npcap/download", "/api/npcap/install"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(run.post(path, "").json(),
              (json{{"ok", false}, {"error", "npcap indirme http 404"}, {"url", url}}));
  }
  EXPECT_EQ(started.size(), 2u);
}

TEST_F(BackendRoutesTest, ResultsWithoutAnOutboxSayWhy) {
  Running run(server);
  EXPECT_EQ(run.get("/api/results").json(), (json{{"ok", true},
                                                  {"available", false},
                                                  {"refused", json::array()},
                                                  {"queued", json::array()},
                                                  {"recent", json::array()}}));
  EXPECT_EQ(run.post("/api/results/resend", R"({"ids":["R1"]})").json(),
            (json{{"ok", false}, {"error", "sonuç kuyruğu açık değil"}}));
  EXPECT_FALSE(run.get("/api/status").json().contains("results"));
}

TEST_F(BackendRoutesTest, ResultsRoutesListAndRefuseWhatTheyCannotRead) {
  auto refused = outbox::Refused::Open((dir / "refused").string(), (dir / "outbox").string());
  ASSERT_TRUE(refused);
  auto ob = outbox::Outbox::Open((dir / "outbox").string(), nullptr, {});
  ASSERT_TRUE(ob);
  auto id = (*refused)->Record({"BC-5000", "S-1", "2026-03-15T14:30:05+03:00", 24, 0,
                                std::chrono::system_clock::now(), 422, "bilinmeyen cihaz", "{}"});
  ASSERT_TRUE(id);
  server.Results = std::make_shared<outbox::Results>(*refused, *ob);
  Running run(server);

  json list = run.get("/api/results?state=refused&limit=5").json();
  EXPECT_EQ(list.size(), 3u) << list;  // "ok", "available" and the one list
  ASSERT_EQ(list["refused"].size(), 1u);
  json item = list["refused"][0];
  EXPECT_EQ(item["id"], *id);
  EXPECT_EQ(item["state"], "refused");
  EXPECT_EQ(item["device"], "BC-5000");
  EXPECT_EQ(item["sample_id"], "S-1");
  EXPECT_EQ(item["measured_at"], "2026-03-15T14:30:05+03:00");
  EXPECT_EQ(item["http_status"], 422);
  EXPECT_EQ(item["reason"], "bilinmeyen cihaz");
  EXPECT_EQ(run.get("/api/status").json()["results"], (json{{"refused", 1}, {"queued", 0}}));

  struct Case {
    const char* path;
    const char* body;
    json want;
  };
  const json badBody = {{"ok", false},
                        {"error", "geçersiz gövde: \"ids\" bir metin listesi olmalı"}};
  const Case cases[] = {
      {"/api/results/resend", "[]", badBody},
      {"/api/results/resend", R"({"ids":[1]})", badBody},
      {"/api/results/discard", R"({"ids":"R1"})", badBody},
      {"/api/results/resend", R"({"ids":[]})", {{"ok", false}, {"error", "seçili sonuç yok"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    EXPECT_EQ(run.post(c.path, c.body).json(), c.want);
  }
  EXPECT_EQ(run.get("/api/results?state=hepsi").json(),
            (json{{"ok", false},
                  {"error", "geçersiz durum: hepsi (refused, queued ya da recent olmalı)"}}));
  EXPECT_EQ(run.get("/api/results/resend").status, 405);
  json unknown = run.post("/api/results/resend", R"({"ids":["R99"]})").json();
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["done"], json::array());
  EXPECT_EQ(unknown["failed"][0]["id"], "R99");
  EXPECT_EQ((*refused)->Count(), 1u);
}

}  // namespace
}  // namespace korvane::webui
