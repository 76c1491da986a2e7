// Routes backed by a real supervisor: configuration, validation, server
// devices, interfaces, worker control and the logon task.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "clinic_server/clinic_server.h"
#include "config/config.h"
#include "supervisor/supervisor.h"
#include "webui/server.h"
#include "webui/test_support.h"

namespace korvane::webui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Running;

constexpr const char* apiKey = "klab_live_0123456789abcdefXYZ";

class ControlRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("webui-ctl-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    cfgPath = (dir / "config.json").string();
    server.Store = std::make_shared<state::Store>("0.3.32", false);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A supervisor over a saved configuration; no capture runs.
  void makeSupervisor(config::Config cfg, bool dryRun = true) {
    cfg.normalize();
    ASSERT_TRUE(config::Save(cfgPath, cfg));
    supervisor::Options o;
    o.capture = [](const base::Context& ctx, const std::string&, std::vector<sniff::Tap>) {
      ctx.wait();
      return base::ok();
    };
    server.Ctrl = supervisor::New(cfgPath, cfg, server.Store, dryRun, o);
  }

  config::Config baseConfig() {
    config::Config c;
    c.ServerURL = "https://lab.example.test";
    c.APIKey = apiKey;
    c.Devices = {{"BC-5000", "mindray-hematology", "10.0.0.5", 5100, "passive", {"dev-1"}}};
    return c;
  }

  fs::path dir;
  std::string cfgPath;
  Server server;
};

TEST_F(ControlRoutesTest, ConfigNeverShowsTheKey) {
  makeSupervisor(baseConfig());
  Running run(server);
  auto a = run.get("/api/config");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body.find(apiKey), std::string::npos);
  auto j = a.json();
  EXPECT_EQ(j["server_url"], "https://lab.example.test");
  EXPECT_EQ(j["has_key"], true);
  EXPECT_EQ(j["key_prefix"], std::string(apiKey).substr(0, 12));
  EXPECT_EQ(j["ui_port"], 5199);
  ASSERT_EQ(j["devices"].size(), 1u);
  EXPECT_EQ(j["devices"][0]["korvane_device_ids"], json::array({"dev-1"}));
  EXPECT_FALSE(j.contains("api_key"));
}

TEST_F(ControlRoutesTest, ConfigPostSavesThroughTheSupervisor) {
  makeSupervisor(baseConfig());
  Running run(server);
  // An empty key keeps the stored one; the port cannot be changed here.
  auto a = run.post("/api/config", R"({
    "server_url": "https://other.example.test", "api_key": "", "ui_port": 8080,
    "interface": "eth1",
    "devices": [{"name": "Cube", "driver": "mindray-chemistry", "ip": "10.0.0.9", "mode": "lis"}]
  })");
  EXPECT_EQ(a.json(), json::parse(R"({"ok": true})"));
  auto saved = config::Load(cfgPath);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->ServerURL, "https://other.example.test");
  EXPECT_EQ(saved->APIKey, apiKey);
  EXPECT_EQ(saved->UIPort, 5199);
  EXPECT_EQ(saved->Interface, "eth1");
  ASSERT_EQ(saved->Devices.size(), 1u);
  EXPECT_EQ(saved->Devices[0].Port, 5100);  // device defaults filled

  auto after = run.get("/api/config");
  EXPECT_EQ(after.body.find(apiKey), std::string::npos);
  EXPECT_EQ(after.json()["server_url"], "https://other.example.test");
  EXPECT_EQ(after.json()["devices"][0]["name"], "Cube");
  // The status view follows the new device list.
  EXPECT_EQ(run.get("/api/status").json()["devices"][0]["name"], "Cube");
}

// The settings page posts only the server, the key, the interface and the
// devices: the ministry assistant's mode and the update switch stay as the
// file had them unless the body names them.
TEST_F(ControlRoutesTest, ConfigPostKeepsTheSwitchesTheBodyLeavesOut) {
  struct Case {
    const char* name;
    std::string extra;  // members added to the page's body
    bool dryRun;
    std::optional<bool> autoSave, headless;
    bool autoUpdate;
  };
  const Case cases[] = {
      {"the page's body", "", true, false, false, true},
      {"named switches",
       R"(, "ministry_dry_run": false, "ministry_auto_save": true, "auto_update": false)", false,
       true, false, false},
      {"named in another case", R"(, "MINISTRY_DRY_RUN": false, "Ministry_Headless": true)", false,
       false, true, true},
  };
  auto stored = baseConfig();
  stored.MinistryDryRun = true;
  stored.MinistryAutoSave = false;
  stored.MinistryHeadless = false;
  stored.AutoUpdate = true;
  makeSupervisor(stored);
  Running run(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server.Ctrl->Apply(stored));
    const std::string body = R"({"server_url": "https://lab.example.test", "api_key": "",
      "interface": "", "devices": [{"name": "Cube", "driver": "mindray-chemistry",
      "ip": "10.0.0.9", "mode": "lis"}])" +
                             c.extra + "}";
    EXPECT_EQ(run.post("/api/config", body).json(), json::parse(R"({"ok": true})"));
    auto saved = config::Load(cfgPath);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->Devices.at(0).Name, "Cube");
    EXPECT_EQ(saved->MinistryDryRun, c.dryRun);
    EXPECT_EQ(saved->MinistryAutoSave, c.autoSave);
    EXPECT_EQ(saved->MinistryHeadless, c.headless);
    EXPECT_EQ(saved->AutoUpdate, c.autoUpdate);
  }
}

TEST_F(ControlRoutesTest, ConfigPostRejectsBodiesThatDoNotDecode) {
  makeSupervisor(baseConfig());
  auto before = config::Load(cfgPath);
  ASSERT_TRUE(before);
  Running run(server);
  const char* bodies[] = {"not json", "", R"({"ui_port": "x"})", "[1,2]",
                          R"({"ui_port":18599,"x":1e400})"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    auto j = run.post("/api/config", body).json();
    EXPECT_EQ(j["ok"], false);
    EXPECT_TRUE(j["error"].get<std::string>().starts_with("geçersiz gövde: ")) << j;
  }
  auto after = config::Load(cfgPath);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
}

TEST_F(ControlRoutesTest, ConfigSaveFailureIsReported) {
  makeSupervisor(baseConfig());
  fs::remove_all(dir);  // the file's folder is gone: the save fails
  Running run(server);
  auto j = run.post("/api/config", R"({"server_url": "https://x.test"})").json();
  EXPECT_EQ(j["ok"], false);
  EXPECT_FALSE(j["error"].get<std::string>().empty());
  EXPECT_EQ(j.dump().find(apiKey), std::string::npos);
  EXPECT_EQ(run.get("/api/config").json()["server_url"], "https://lab.example.test");
}

TEST_F(ControlRoutesTest, ValidateAndServerDevices) {
  korvane::standins::ClinicServer clinic({.apiKey = apiKey});
  ASSERT_TRUE(clinic.start());
  clinic.setDevices({{"dev-1", "Hemogram", "hematology"}, {"dev-2", "Biyokimya", "chemistry"}});
  auto cfg = baseConfig();
  cfg.ServerURL = clinic.baseURL();
  makeSupervisor(cfg, /*dryRun=*/false);
  Running run(server);

  auto ok = run.post("/api/validate", R"({"server_url": "", "api_key": ""})").json();
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(ok["devices"], json::parse(R"([{"id": "dev-1", "name": "Hemogram",
      "lab_type": "hematology"}, {"id": "dev-2", "name": "Biyokimya", "lab_type": "chemistry"}])"));

  auto wrongKey = run.post("/api/validate", R"({"api_key": "klab_wrong"})").json();
  EXPECT_EQ(wrongKey["ok"], false);
  EXPECT_FALSE(wrongKey["error"].get<std::string>().empty());

  // A body that does not decode leaves both empty: the stored pair is used.
  EXPECT_EQ(run.post("/api/validate", "oops").json()["ok"], true);

  // Without a started supervisor there is no running client yet.
  auto none = run.get("/api/server-devices").json();
  EXPECT_EQ(none, json::parse(R"({"ok": false, "error": "api_key ayarlı değil"})"));
  server.Ctrl->Start();
  auto devs = run.get("/api/server-devices").json();
  EXPECT_EQ(devs["ok"], true);
  EXPECT_EQ(devs["devices"].size(), 2u);
}

TEST_F(ControlRoutesTest, ValidateWithoutAnyKey) {
  auto cfg = baseConfig();
  cfg.APIKey.clear();
  makeSupervisor(cfg);
  Running run(server);
  EXPECT_EQ(run.post("/api/validate", "{}").json(),
            json::parse(R"({"ok": false, "error": "api_key gerekli"})"));
}

TEST_F(ControlRoutesTest, WorkerControl) {
  makeSupervisor(baseConfig());
  Running run(server);
  struct Case {
    const char* body;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"action": "start"})", R"({"ok": true, "running": true})"},
      {R"({"action": "restart"})", R"({"ok": true, "running": true})"},
      {R"({"action": "stop"})", R"({"ok": true, "running": false})"},
      {R"({"action": "stop"})", R"({"ok": true, "running": false})"},
      {R"({"action": "restart"})", R"({"ok": true, "running": true})"},
      {R"({"action": "pause"})", R"({"ok": false, "error": "geçersiz eylem"})"},
      {"not json", R"({"ok": false, "error": "geçersiz eylem"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(run.post("/api/control", c.body).json(), json::parse(c.answer));
  }
  EXPECT_TRUE(server.Store->Snapshot().WorkersRunning);
}

TEST_F(ControlRoutesTest, InterfacesThroughTheSupervisor) {
  makeSupervisor(baseConfig());
  Running run(server);
  auto j = run.get("/api/interfaces").json();
  EXPECT_EQ(j["available"], true);
  ASSERT_TRUE(j.contains("interfaces"));
  EXPECT_TRUE(j["interfaces"].is_null() || j["interfaces"].is_array());
  for (const auto& i : j["interfaces"]) {
    EXPECT_TRUE(i.contains("Name") && i.contains("Description") && i["IPs"].is_array()) << i;
  }
}

// A logon task that records what it was asked.
struct FakeTask : LogonTask {
  ServiceState state{true, false, ""};
  std::string installedFor;
  base::Status installResult = base::ok();
  ServiceState Status() override { return state; }
  base::Status Install(const std::string& cfgPath) override {
    installedFor = cfgPath;
    if (installResult) state.Installed = true;
    return installResult;
  }
  base::Status Remove() override {
    state.Installed = false;
    return base::ok();
  }
};

TEST_F(ControlRoutesTest, ServiceActions) {
  makeSupervisor(baseConfig());
  Running run(server);
  // No task management on this machine.
  EXPECT_EQ(run.post("/api/service", R"({"action": "install"})").json()["installed"], false);
  EXPECT_EQ(run.post("/api/service", R"({"action": "install"})").json()["ok"], false);

  auto task = std::make_shared<FakeTask>();
  task->state.Detail = "Hazır";
  server.Service = task;
  EXPECT_EQ(run.get("/api/service").json(),
            json::parse(R"({"supported": true, "installed": false, "detail": "Hazır"})"));
  EXPECT_EQ(run.post("/api/service", R"({"action": "install"})").json(),
            json::parse(R"({"ok": true, "installed": true})"));
  EXPECT_EQ(task->installedFor, cfgPath);
  EXPECT_EQ(run.post("/api/service", R"({"action": "bogus"})").json(),
            json::parse(R"({"ok": false, "error": "geçersiz eylem", "installed": true})"));
  EXPECT_EQ(run.post("/api/service", R"({"action": "remove"})").json(),
            json::parse(R"({"ok": true, "installed": false})"));
  task->installResult = base::fail("UAC reddedildi");
  EXPECT_EQ(run.post("/api/service", R"({"action": "install"})").json(),
            json::parse(R"({"ok": false, "error": "UAC reddedildi", "installed": false})"));
}

}  // namespace
}  // namespace korvane::webui
