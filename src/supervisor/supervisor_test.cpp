#include "supervisor/supervisor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "analyzer/analyzer.h"
#include "base/testing/log_capture.h"
#include "clinic_server/clinic_server.h"
#include "config/config_json.h"
#include "incidents/tracker.h"
#include "supervisor/test_util.h"

namespace korvane::supervisor {
namespace {

namespace fs = std::filesystem;
using base::testing::LogCapture;
using testutil::deadline;

// A capture stand-in: records the taps of each run and how many runs were
// active at once, and runs until its context ends.
struct FakeCapture {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<sniff::Tap>> runs;
  std::atomic<int> active{0}, maxActive{0};
  base::Status result = base::ok();  // returned at once when an error

  CaptureFunc func() {
    return [this](const base::Context& ctx, const std::string&, std::vector<sniff::Tap> taps) {
      int now = ++active;
      int seen = maxActive.load();
      while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard lock(mu);
        runs.push_back(std::move(taps));
      }
      cv.notify_all();
      if (result) ctx.wait();
      --active;
      return result;
    };
  }
  bool waitRuns(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, deadline, [&] { return runs.size() >= n; });
  }
  size_t runCount() {
    std::lock_guard lock(mu);
    return runs.size();
  }
};

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          fmt::format("sup-{}-{}", getpid(),
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    cfgPath = (dir / "config.json").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  std::shared_ptr<Supervisor> make(config::Config cfg, bool dryRun = false) {
    cfg.normalize();
    Options o;
    o.capture = capture.func();
    return New(cfgPath, cfg, store, dryRun, o);
  }
  config::Config saved() {
    auto c = config::Load(cfgPath);
    EXPECT_TRUE(c) << c.error().message();
    return c ? *c : config::Config{};
  }

  fs::path dir;
  std::string cfgPath;
  std::shared_ptr<state::Store> store = std::make_shared<state::Store>("0.3.32", false);
  FakeCapture capture;
  LogCapture log;
};

config::DeviceConfig dev(std::string name, std::string driver, std::string ip, int port,
                         std::string mode) {
  return {std::move(name), std::move(driver), std::move(ip), port, std::move(mode), {}};
}

TEST_F(SupervisorTest, DevicesThatCannotRunAreSkippedWithTheirWarning) {
  struct Case {
    const char* name;
    std::vector<config::DeviceConfig> devices;
    std::string apiKey;
    bool dryRun;
    std::vector<std::string> lines;        // each logged
    std::vector<std::string> passiveTaps;  // names given to the one capture
  };
  std::vector<Case> cases = {
      {"lis without ip beside a passive device",
       {dev("LisNoIP", "mindray-hematology", "", 5100, "lis"),
        dev("Hem", "mindray-hematology", "10.0.0.5", 5100, "passive")},
       "key",
       false,
       {"uyarı: Mod A cihazı \"LisNoIP\" için 'ip' gerekli, atlanıyor",
        "cihaz: Hem (mindray-hematology) 10.0.0.5:5100 mod=passive"},
       {"Hem"}},
      {"generic driver cannot push orders",
       {dev("Gen", "generic", "10.0.0.6", 5100, "lis")},
       "key",
       false,
       {"uyarı: sürücü \"generic\" Mod A (order push) desteklemiyor, cihaz \"Gen\" atlanıyor"},
       {}},
      {"unknown driver",
       {dev("X", "nope", "10.0.0.7", 5100, "passive"), dev("Y", "auto", "", 5200, "passive")},
       "key",
       false,
       {"uyarı: bilinmeyen sürücü \"nope\", cihaz \"X\" atlanıyor",
        "cihaz: Y (auto) :5200 mod=passive"},
       {"Y"}},
      {"dry run builds no client, so lis is skipped",
       {dev("Lis", "mindray-chemistry", "127.0.0.1", 5100, "lis"),
        dev("Hem", "mindray-hematology", "", 5100, "")},
       "key",
       true,
       {"uyarı: Mod A için server_url+api_key gerekli, cihaz \"Lis\" atlanıyor"},
       {"Hem"}},
      {"no key builds no client",
       {dev("Lis", "mindray-chemistry", "127.0.0.1", 5100, "lis")},
       "",
       false,
       {"uyarı: Mod A için server_url+api_key gerekli, cihaz \"Lis\" atlanıyor"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    FakeCapture fresh;
    config::Config cfg;
    cfg.ServerURL = "http://127.0.0.1:1";
    cfg.APIKey = c.apiKey;
    cfg.Devices = c.devices;
    cfg.normalize();
    Options o;
    o.capture = fresh.func();
    {
      auto sup = New(cfgPath, cfg, store, c.dryRun, o);
      sup->Start();
      EXPECT_TRUE(sup->Running());
      for (const auto& l : c.lines)
        EXPECT_TRUE(log.has(l)) << l;
      EXPECT_EQ(log.starting("cihaz: ").size(), c.passiveTaps.size());
      if (c.passiveTaps.empty()) {
        EXPECT_EQ(fresh.runCount(), 0u);
      } else {
        ASSERT_TRUE(fresh.waitRuns(1));
        std::vector<std::string> names;
        for (auto& t : fresh.runs[0])
          names.push_back(t.Name);
        EXPECT_EQ(names, c.passiveTaps);
      }
      EXPECT_TRUE(store->Snapshot().WorkersRunning);
    }
    EXPECT_EQ(fresh.active.load(), 0);
  }
}

TEST_F(SupervisorTest, StartAndStopLogOnlyWhenTheyChangeSomething) {
  config::Config cfg;
  cfg.Devices = {dev("Hem", "", "", 0, "")};
  auto sup = make(cfg);
  sup->Start();
  const std::string started = "worker'lar başlatıldı (UI isteği) — 1 cihaz";
  const std::string stopped =
      "worker'lar durduruldu (UI isteği) — agent + UI ayakta, config korundu";

  sup->StartWorkers();
  EXPECT_EQ(log.starting(started).size(), 0u);  // already running
  sup->StopWorkers();
  sup->StopWorkers();
  EXPECT_EQ(log.starting(stopped).size(), 1u);
  EXPECT_FALSE(sup->Running());
  EXPECT_FALSE(store->Snapshot().WorkersRunning);
  EXPECT_EQ(capture.active.load(), 0);

  sup->StartWorkers();
  sup->StartWorkers();
  EXPECT_EQ(log.starting(started).size(), 1u);
  EXPECT_TRUE(store->Snapshot().WorkersRunning);

  sup->Restart();
  EXPECT_EQ(log.starting("worker'lar yeniden başlatıldı (UI isteği)").size(), 1u);
  ASSERT_TRUE(capture.waitRuns(3));
  EXPECT_EQ(capture.maxActive.load(), 1);
}

TEST_F(SupervisorTest, FailedCaptureIsLoggedOnceAndWorkersStillCountAsRunning) {
  capture.result = base::fail("kütüphane yok");
  config::Config cfg;
  cfg.Devices = {dev("Hem", "", "", 0, "")};
  auto sup = make(cfg);
  sup->Start();
  ASSERT_TRUE(log.waitFor("sniff hatası: kütüphane yok", 1, deadline));
  EXPECT_TRUE(sup->Running());
  EXPECT_TRUE(store->Snapshot().WorkersRunning);
}

TEST_F(SupervisorTest, ApplyKeepsKeyPortAndReferenceLabSettings) {
  config::Config cur;
  cur.ServerURL = "http://127.0.0.1:1";
  cur.APIKey = "old-key-0123456789";
  cur.UIPort = 5201;
  cur.Parslab = config::WorkerConfig{.Enabled = true, .PollMinutes = 7};
  struct Case {
    const char* name;
    std::string key;
    int uiPort;
    std::optional<config::WorkerConfig> parslab;
    std::string wantKey;
    bool wantPollMinutes7;
  };
  std::vector<Case> cases = {
      {"empty key and another port", "", 8080, std::nullopt, "old-key-0123456789", true},
      {"new key", "new-key", 0, std::nullopt, "new-key", true},
      {"new reference-lab settings", "", -1, config::WorkerConfig{.Enabled = false},
       "old-key-0123456789", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sup = make(cur);
    sup->Start();
    config::Config next;
    next.ServerURL = "http://127.0.0.1:2/";
    next.APIKey = c.key;
    next.UIPort = c.uiPort;
    next.Parslab = c.parslab;
    next.Devices = {{.Name = "Yeni"}};
    ASSERT_TRUE(sup->Apply(next));
    for (const auto& got : {saved(), sup->CurrentConfig()}) {
      EXPECT_EQ(got.APIKey, c.wantKey);
      EXPECT_EQ(got.UIPort, 5201);
      EXPECT_EQ(got.ServerURL, "http://127.0.0.1:2/");
      ASSERT_TRUE(got.Parslab);
      EXPECT_EQ(got.Parslab->PollMinutes == 7, c.wantPollMinutes7);
      ASSERT_EQ(got.Devices.size(), 1u);
      EXPECT_EQ(got.Devices[0].Driver, "mindray-hematology");  // defaults filled
      EXPECT_EQ(got.Devices[0].Port, 5100);
    }
    EXPECT_TRUE(log.has("config yeniden yüklendi (1 cihaz) — worker'lar canlı yeniden başlatıldı"));
    auto snap = store->Snapshot();
    ASSERT_EQ(snap.Devices.size(), 1u);
    EXPECT_EQ(snap.Devices[0].Name, "Yeni");
  }
}

TEST_F(SupervisorTest, ApplyWithZeroCurrentPortSavesTheDefaultPort) {
  auto sup = New(cfgPath, config::Config{}, store, false, Options{.capture = capture.func()});
  ASSERT_TRUE(sup->Apply(config::Config{.UIPort = 9000}));
  EXPECT_EQ(saved().UIPort, 5199);
}

TEST_F(SupervisorTest, FailedSaveLeavesConfigurationAndWorkersAsTheyWere) {
  config::Config cur;
  cur.APIKey = "k";
  cur.Devices = {dev("Hem", "", "", 0, "")};
  cur.normalize();
  Options o;
  o.capture = capture.func();
  auto sup = New((dir / "missing" / "config.json").string(), cur, store, false, o);
  sup->Start();
  ASSERT_TRUE(capture.waitRuns(1));

  config::Config next;
  next.Devices = {{.Name = "Other"}};
  auto st = sup->Apply(next);
  ASSERT_FALSE(st);
  EXPECT_FALSE(sup->SetAutoUpdate(true));
  EXPECT_FALSE(sup->SetParslab(config::WorkerConfig{.Enabled = true}));

  EXPECT_EQ(sup->CurrentConfig(), cur);
  EXPECT_EQ(capture.runCount(), 1u);
  EXPECT_EQ(capture.active.load(), 1);
  EXPECT_EQ(log.starting("config yeniden yüklendi").size(), 0u);
}

struct RecordingManager : ParslabManager {
  std::vector<config::WorkerConfig> got;
  void SetConfig(const config::WorkerConfig& c) override { got.push_back(c); }
};

TEST_F(SupervisorTest, AutoUpdateAndReferenceLabSettingsAreSavedInPlace) {
  config::Config cur;
  cur.APIKey = "k";
  cur.Devices = {dev("Hem", "", "", 0, "")};
  auto sup = make(cur);
  auto pl = std::make_shared<RecordingManager>();
  sup->AttachParslab(pl);
  EXPECT_EQ(sup->Parslab(), pl);

  ASSERT_TRUE(sup->SetAutoUpdate(true));
  EXPECT_TRUE(saved().AutoUpdate);
  config::WorkerConfig wc{.Enabled = true, .PollMinutes = 3, .Backfill = 2};
  ASSERT_TRUE(sup->SetParslab(wc));
  EXPECT_EQ(saved().Parslab, wc);
  EXPECT_TRUE(saved().AutoUpdate);
  EXPECT_EQ(saved().APIKey, "k");
  ASSERT_EQ(pl->got.size(), 1u);
  EXPECT_EQ(pl->got[0], wc);
  EXPECT_EQ(sup->CurrentConfig().Parslab, wc);
}

TEST_F(SupervisorTest, SilentPassiveDeviceOpensItsLinkIncidentAndAMessageClosesIt) {
  // Every reading of the incidents' clock is a minute later than the last,
  // so the watch's passes cover the ten minutes on their own.
  std::atomic<int> minutes{0};
  const incidents::Time t0 = std::chrono::system_clock::now();
  auto tracker = std::make_shared<incidents::Tracker>(
      incidents::Options{.now = [&] { return t0 + std::chrono::minutes(minutes++); }});
  config::Config cfg;
  cfg.Devices = {dev("Hem", "", "127.0.0.1", 5100, "passive"), dev("Lis", "", "", 0, "lis")};
  cfg.normalize();
  Options o;
  o.capture = capture.func();
  o.incidents = tracker;
  o.pollStep = std::chrono::milliseconds(5);
  auto sup = New(cfgPath, cfg, store, false, o);
  sup->Start();
  ASSERT_TRUE(capture.waitRuns(1));
  auto openFor = [&](const std::string& name) {
    for (const auto& in : tracker->List())
      if (in.subject == name && in.open()) return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!openFor("Hem") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(openFor("Hem"));
  EXPECT_FALSE(openFor("Lis")) << "a device that does not run is not watched";

  sniff::Tap tap;
  {
    std::lock_guard lock(capture.mu);
    tap = capture.runs[0][0];
  }
  tap.OnMessage(standins::resultMessage("S-1", "C-1"));
  EXPECT_FALSE(openFor("Hem"));
  EXPECT_EQ(tracker->List().size(), 1u);
}

TEST_F(SupervisorTest, RestartsNeverOverlapCaptures) {
  config::Config cfg;
  cfg.Devices = {dev("Hem", "", "", 0, "")};
  auto sup = make(cfg);
  sup->Start();
  std::vector<std::thread> ts;
  for (int t = 0; t < 3; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        if (t == 0) sup->Restart();
        if (t == 1) {
          ASSERT_TRUE(sup->Apply(cfg));
        }
        if (t == 2) (i % 2 ? sup->StartWorkers() : sup->StopWorkers());
      }
    });
  }
  for (auto& t : ts)
    t.join();
  EXPECT_EQ(capture.maxActive.load(), 1);
}

TEST_F(SupervisorTest, RestartsNeverOverlapConnectionsToOneAnalyzer) {
  testutil::ConnectionWatcher analyzer;
  standins::ClinicServer server;
  ASSERT_TRUE(server.start());
  config::Config cfg;
  cfg.ServerURL = server.baseURL();
  cfg.APIKey = "k";
  cfg.Devices = {dev("Lis", "mindray-hematology", "127.0.0.1", analyzer.port(), "lis")};
  auto sup = make(cfg);
  sup->Start();
  ASSERT_TRUE(analyzer.waitForAccepted(1));
  ASSERT_TRUE(log.has(fmt::format(
      "cihaz: Lis (mindray-hematology) 127.0.0.1:{} mod=lis (Mod A order push)", analyzer.port())));
  for (size_t i = 2; i <= 6; ++i) {
    if (i % 2) {
      sup->Restart();
    } else {
      ASSERT_TRUE(sup->Apply(cfg));
    }
    ASSERT_TRUE(analyzer.waitForAccepted(i));
  }
  EXPECT_FALSE(analyzer.overlapped());
}

TEST_F(SupervisorTest, LisDeviceReachesTheServerAndShowsItsConnection) {
  standins::AnalyzerServer analyzer;
  ASSERT_TRUE(analyzer.start());
  standins::ClinicServer server;
  ASSERT_TRUE(server.start());
  config::Config cfg;
  cfg.ServerURL = server.baseURL() + "/";
  cfg.APIKey = "k";
  cfg.Devices = {dev("Lis", "mindray-hematology", "127.0.0.1", analyzer.port(), "lis")};
  auto sup = make(cfg);
  sup->Start();
  ASSERT_TRUE(analyzer.waitForConnections(1, deadline));
  ASSERT_TRUE(analyzer.sendMessage(standins::resultMessage("S-77", "C1")));
  ASSERT_TRUE(server.waitForRequests("/api/lab/ingest", 1, deadline));
  auto until = std::chrono::steady_clock::now() + deadline;
  while (store->Snapshot().Devices[0].Received == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto d = store->Snapshot().Devices.at(0);
  EXPECT_EQ(d.Received, 1);
  EXPECT_TRUE(d.Connected);
  sup->StopWorkers();
  EXPECT_FALSE(store->Snapshot().Devices.at(0).Connected);
}

TEST_F(SupervisorTest, PassiveCaptureOnLoopbackOnlyLogsInDryRun) {
  if (geteuid() != 0 || !sniff::Installed()) GTEST_SKIP() << "live capture needs root and libpcap";
  // The analyzer is the TCP server; the bytes it sends to its client are read.
  standins::AnalyzerServer analyzer;
  ASSERT_TRUE(analyzer.start());
  config::Config cfg;
  cfg.APIKey = "k";
  cfg.ServerURL = "http://127.0.0.1:1";
  cfg.Interface = "lo";
  cfg.Devices = {dev("Hem", "mindray-hematology", "127.0.0.1", analyzer.port(), "passive"),
                 dev("Lis", "mindray-hematology", "127.0.0.1", analyzer.port() + 1, "lis")};
  cfg.normalize();
  auto sup = New(cfgPath, cfg, store, /*dryRun=*/true);
  sup->Start();
  ASSERT_TRUE(log.waitFor(
      fmt::format("pasif sniff: arayüz=lo filtre=\"tcp port {}\"", analyzer.port()), 1, deadline));
  EXPECT_TRUE(log.has("uyarı: Mod A için server_url+api_key gerekli, cihaz \"Lis\" atlanıyor"));
  standins::MllpSender lis;
  ASSERT_TRUE(lis.connect("127.0.0.1", analyzer.port()));
  ASSERT_TRUE(analyzer.waitForConnections(1, deadline));
  ASSERT_TRUE(analyzer.sendMessage(standins::resultMessage("S-1", "C1")));
  auto until = std::chrono::steady_clock::now() + deadline;
  while (store->RecentMessages(0).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto msgs = store->RecentMessages(0);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].Device, "Hem");
  EXPECT_EQ(msgs[0].SampleID, "S-1");
  EXPECT_EQ(msgs[0].Status, "dry");
}

TEST_F(SupervisorTest, ServerHealthReflectsClientAndServer) {
  standins::ClinicServer server(standins::ClinicServer::Options{.apiKey = "good"});
  ASSERT_TRUE(server.start());
  struct Case {
    const char* name;
    std::string url, key;
    bool dryRun;
    bool failServer;
    bool configured, reachable;
    std::string detailHas;
  };
  std::vector<Case> cases = {
      {"no key", server.baseURL(), "", false, false, false, false,
       "server_url/api_key ayarlı değil (veya --dry-run)"},
      {"dry run", server.baseURL(), "good", true, false, false, false,
       "server_url/api_key ayarlı değil (veya --dry-run)"},
      {"reachable", server.baseURL(), "good", false, false, true, true, ""},
      {"wrong key", server.baseURL(), "bad", false, false, true, false, "devices http 401"},
      {"server error", server.baseURL(), "good", false, true, true, false, "devices http 500"},
      {"nothing listens", "http://127.0.0.1:1", "good", false, false, true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearScripts();
    if (c.failServer) {
      auto fail = standins::failWith(500, "{}");
      fail.times = 0;
      server.script("GET", "/api/lab/devices", fail);
    }
    config::Config cfg;
    cfg.ServerURL = c.url;
    cfg.APIKey = c.key;
    auto sup = make(cfg, c.dryRun);
    sup->Start();  // the watch checks at once
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!store->Snapshot().Server.CheckedAt && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sup->checkServerHealth(base::Context::Background());
    auto h = store->Snapshot().Server;
    EXPECT_TRUE(h.CheckedAt);
    EXPECT_EQ(h.Configured, c.configured);
    EXPECT_EQ(h.Reachable, c.reachable);
    if (c.reachable || !c.configured) {
      EXPECT_EQ(h.Detail, c.detailHas);
    } else {
      EXPECT_FALSE(h.Detail.empty());
      EXPECT_NE(h.Detail.find(c.detailHas), std::string::npos) << h.Detail;
    }
    store = std::make_shared<state::Store>("0.3.32", false);
  }
}

TEST_F(SupervisorTest, ServerWatchChecksEveryStepOnlyWhileTheConsoleIsActive) {
  standins::ClinicServer server;
  ASSERT_TRUE(server.start());
  config::Config cfg;
  cfg.ServerURL = server.baseURL();
  cfg.APIKey = "k";
  cfg.normalize();
  Options o;
  o.capture = capture.func();
  o.pollStep = std::chrono::milliseconds(20);
  o.idleCheckEvery = std::chrono::hours(1);
  auto sup = New(cfgPath, cfg, store, false, o);
  sup->Start();
  ASSERT_TRUE(server.waitForRequests("/api/lab/devices", 1, deadline));
  // Idle: the next check is an hour away. The console's visit brings the
  // checks back to every step.
  auto idle = server.requests("/api/lab/devices").size();
  EXPECT_EQ(idle, 1u);
  store->MarkUIActivity();
  ASSERT_TRUE(server.waitForRequests("/api/lab/devices", 4, deadline));
  EXPECT_TRUE(store->Snapshot().Server.Reachable);
}

TEST_F(SupervisorTest, ServerWatchKeepsItsStepWhateverACheckTakes) {
  standins::ClinicServer server;
  ASSERT_TRUE(server.start());
  // Every check takes most of a step.
  server.script(
      "GET", "/api/lab/devices",
      standins::Script{
          .status = 200, .body = "[]", .delay = std::chrono::milliseconds(300), .times = 0});
  config::Config cfg;
  cfg.ServerURL = server.baseURL();
  cfg.APIKey = "k";
  cfg.normalize();
  Options o;
  o.capture = capture.func();
  o.pollStep = std::chrono::milliseconds(400);
  o.uiActiveWindow = std::chrono::hours(1);
  store->MarkUIActivity();
  auto sup = New(cfgPath, cfg, store, false, o);
  sup->Start();
  ASSERT_TRUE(server.waitForRequests("/api/lab/devices", 1, deadline));
  auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(server.waitForRequests("/api/lab/devices", 4, deadline));
  // Three steps from the first check's start: 1.2 s, where checks that
  // waited a step after each other's end would take 2.1 s.
  EXPECT_LT(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(1650));
}

TEST_F(SupervisorTest, ServerWatchEndsWithItsContext) {
  config::Config cfg;
  auto sup = make(cfg);
  auto ctx = base::Context::Background().WithCancel();
  std::thread t([&] { sup->pollServer(ctx); });
  auto until = std::chrono::steady_clock::now() + deadline;
  while (!store->Snapshot().Server.CheckedAt && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ctx.Cancel();
  t.join();
  EXPECT_FALSE(store->Snapshot().Server.Configured);
}

TEST_F(SupervisorTest, ValidateAndServerDevices) {
  standins::ClinicServer server(standins::ClinicServer::Options{.apiKey = "good"});
  ASSERT_TRUE(server.start());
  server.setDevices({{"d1", "Hemo", "hematology"}, {"d2", "Dış", "external"}});
  struct Case {
    const char* name;
    std::string cfgURL, cfgKey, url, key;
    std::string error;  // "" = success with d1
  };
  std::vector<Case> cases = {
      {"no key anywhere", server.baseURL(), "", "", "", "api_key gerekli"},
      {"configured values fill empty arguments", server.baseURL(), "good", "", "", ""},
      {"arguments win, trailing slash removed", "http://127.0.0.1:1", "bad", server.baseURL() + "/",
       "good", ""},
      {"wrong key", server.baseURL(), "", "", "bad", "devices http 401: invalid api key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sup = make(config::Config{.ServerURL = c.cfgURL, .APIKey = c.cfgKey});
    auto got = sup->Validate(base::Context::Background(), c.url, c.key);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      ASSERT_EQ(got->size(), 1u);
      EXPECT_EQ((*got)[0].ID, "d1");
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
  }

  auto noClient = make(config::Config{.ServerURL = server.baseURL()});
  noClient->Start();
  auto none = noClient->ServerDevices(base::Context::Background());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "api_key ayarlı değil");
  auto withClient = make(config::Config{.ServerURL = server.baseURL(), .APIKey = "good"});
  withClient->Start();
  auto devs = withClient->ServerDevices(base::Context::Background());
  ASSERT_TRUE(devs) << devs.error().message();
  EXPECT_EQ(devs->size(), 1u);
}

TEST_F(SupervisorTest, InterfacesAreAlwaysSupported) {
  auto sup = make(config::Config{});
  auto got = sup->Interfaces();
  EXPECT_TRUE(got.supported);
  if (sniff::Installed()) {
    ASSERT_TRUE(got.list);
    bool lo = false;
    for (auto& i : *got.list)
      lo |= i.Name == "lo";
    EXPECT_TRUE(lo);
  }
}

}  // namespace
}  // namespace korvane::supervisor
