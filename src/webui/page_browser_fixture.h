// The console page in real headless Chromium: one browser for the suite, and
// per test a console served in-process over a real supervisor (its server is
// the clinic stand-in) with small stand-ins for the parts above it. Every
// request the page makes is recorded from the browser's network events.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cdp/browser.h"
#include "cdp/test_util.h"
#include "clinic_server/clinic_server.h"
#include "config/config.h"
#include "incidents/tracker.h"
#include "supervisor/parslab_manager.h"
#include "supervisor/supervisor.h"
#include "webui/server.h"
#include "webui/test_support.h"

namespace korvane::webui::testing {

// A logon task whose state the test sets.
class FakeLogonTask : public LogonTask {
 public:
  explicit FakeLogonTask(bool installed) : installed_(installed) {}
  ServiceState Status() override { return {true, installed_, ""}; }
  base::Status Install(const std::string&) override { return base::ok(); }
  base::Status Remove() override { return base::ok(); }

 private:
  bool installed_;
};

// The reference-lab manager as the console and the supervisor see it; it
// keeps the settings it was last handed. Its worker can be made to run, and
// its connection tests held until released.
class FakeParslab : public ParslabConsole, public supervisor::ParslabManager {
 public:
  FakeParslab() { cfg_.PollMinutes = 15; }
  ~FakeParslab() override { holdTests(false); }
  std::string StatusJSON() override {
    std::lock_guard lock(mu_);
    return nlohmann::json{{"enabled", cfg_.Enabled},
                          {"running", running_},
                          {"has_creds", true},
                          {"email", "klinik@example.test"},
                          {"poll_minutes", cfg_.PollMinutes},
                          {"catalog_count", 0},
                          {"uploaded", 0}}
        .dump();
  }
  config::WorkerConfig Config() override {
    std::lock_guard lock(mu_);
    return cfg_;
  }
  base::Status SaveCredentials(const std::string&, const std::string&) override {
    return base::ok();
  }
  base::Status DeleteCredentials() override { return base::ok(); }
  ParslabTestResult Test(const base::Context&) override {
    std::unique_lock lock(mu_);
    ++tests_;
    cv_.wait(lock, [&] { return !holdTests_; });
    return {.LoggedIn = true, .CatalogCount = 42};
  }
  void setRunning(bool running) {
    std::lock_guard lock(mu_);
    running_ = running;
  }
  void holdTests(bool hold) {
    {
      std::lock_guard lock(mu_);
      holdTests_ = hold;
    }
    cv_.notify_all();
  }
  int tests() const {
    std::lock_guard lock(mu_);
    return tests_;
  }
  void SetConfig(const config::WorkerConfig& cfg) override {
    std::lock_guard lock(mu_);
    cfg_ = cfg;
    handed_.push_back(cfg);
  }
  std::vector<config::WorkerConfig> handed() const {
    std::lock_guard lock(mu_);
    return handed_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  config::WorkerConfig cfg_;
  std::vector<config::WorkerConfig> handed_;
  bool running_ = false;
  bool holdTests_ = false;
  int tests_ = 0;
};

// A discovery manager with a fixed snapshot.
class FakeDiscovery : public DiscoveryManager {
 public:
  std::string snapshot = R"({"scanning": false, "hosts": [{"ip": "127.0.0.1", "port": 5100}],
    "sniff_available": true, "npcap_installed": false, "passive_active": false,
    "devices": [{"ip": "127.0.0.1", "port": 6000, "msg_type": "ORU^R01",
                 "sending_app": "BC-5000", "count": 3}]})";
  std::string SnapshotJSON() override { return snapshot; }
  base::Status Scan(std::vector<int>) override { return base::ok(); }
  void StopScan() override {}
  base::Status StartPassive(const std::string&, int) override { return base::ok(); }
  void StopPassive() override {}
};

class FakeUpdater : public Updater {
 public:
  std::string StatusJSON() override {
    return R"({"current": "0.3.32", "latest": "0.3.33", "available": true, "auto_update": true,
      "checking": false, "applying": false, "phase": "", "notes": "Pasif dinleme düzeltmeleri"})";
  }
  base::Status Check(const base::Context&) override { return base::ok(); }
  bool Applying() override { return false; }
  base::Status Apply(const base::Context&) override { return base::ok(); }
  void SetAutoUpdate(bool) override {}
};

class FakeMinistry : public MinistryStatus {
 public:
  std::string CheckNow(const base::Context&) override { return "açık"; }
  std::optional<std::string> LastQueueRunJSON() override {
    return R"({"result": "ok", "label": "Reçete #41", "detail": "Boncuk", "at": "2026-12-15T08:00:00Z"})";
  }
  std::string State() override { return "open"; }
};

// One request the page sent.
struct SentRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;
};

struct ConsoleSetup {
  bool installed = true;  // the logon task
  std::vector<config::DeviceConfig> devices;
  std::shared_ptr<incidents::Tracker> incidents;  // may be null
  std::shared_ptr<outbox::Results> results;  // none: the console has no outbox
};

class ConsolePageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void TearDown() override;

  // Starts the stand-in (once), the supervisor and the console.
  void startConsole(ConsoleSetup setup);
  // Closes the page and ends the console and the supervisor.
  void stopConsole();
  // A fresh page whose requests are recorded, on the console's `fragment`;
  // returns when the page has chosen its tab.
  // The previous page is closed and its recorded requests forgotten.
  void open(const std::string& fragment);
  void closePage();

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", running_->port()); }
  nlohmann::json js(const std::string& expr) const;
  void waitJs(const std::string& expr) const;
  void click(const std::string& selector) const;
  std::vector<SentRequest> sent() const;
  std::vector<SentRequest> sentTo(const std::string& method, const std::string& path) const;
  // Writes a PNG of the whole page into the build folder's screenshot folder.
  void screenshot(const std::string& name) const;

  static std::unique_ptr<cdp::Browser> browser_;
  static std::string profile_;

  std::filesystem::path dir_;
  std::string cfgPath_;
  standins::ClinicServer clinic_;
  std::shared_ptr<FakeParslab> parslab_ = std::make_shared<FakeParslab>();
  std::shared_ptr<FakeDiscovery> discovery_ = std::make_shared<FakeDiscovery>();
  std::unique_ptr<Server> server_;
  bool clinicStarted_ = false;
  std::unique_ptr<Running> running_;
  cdp::Page page_;
  std::vector<cdp::Subscription> subs_;
  mutable std::mutex mu_;
  std::vector<SentRequest> sent_;
};

}  // namespace korvane::webui::testing
