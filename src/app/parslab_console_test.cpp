// The console's reference-lab routes served by the real manager, as live
// mode wires them. The worker's browser does not exist here, so a started
// worker fails its cycles at once and waits for the next one.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/parslab_setup.h"
#include "base/testing/log_capture.h"
#include "config/config.h"
#include "parslab/creds.h"
#include "parslab/test_util.h"
#include "supervisor/supervisor.h"
#include "webui/test_support.h"

namespace korvane::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace parslab::testing;
using webui::testing::eventually;
using webui::testing::Running;

const std::string kPassword = "Konsol-Parola-5";

class ParslabConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratchDir("console");
    ASSERT_FALSE(dir_.empty());
    actAsUser(dir_, "home");
    cfg_.normalize();
    cfg_.ServerURL = "http://127.0.0.1:1";
    cfg_.APIKey = "anahtar";
    config::WorkerConfig wc;
    wc.Enabled = true;
    wc.CredsPath = dir_ + "/parslab-creds.json";
    wc.ProfileDir = dir_ + "/parslab-profile";
    wc.StatePath = dir_ + "/parslab-state.json";
    wc.DownloadDir = dir_ + "/parslab-downloads";
    cfg_.Parslab = wc;
    cfgPath_ = dir_ + "/config.json";
    ASSERT_TRUE(config::Save(cfgPath_, cfg_));
    tuning_.browserPath = dir_ + "/no-such-browser";
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  // The console as live mode builds it.
  void serve(bool dryRun = false) {
    run_.reset();
    server_ = std::make_unique<webui::Server>();
    server_->Store = std::make_shared<state::Store>("0.3.32", false);
    sup_ = supervisor::New(cfgPath_, cfg_, server_->Store, dryRun);
    manager_ = setupParslab(cfg_, *sup_, dryRun, tuning_);
    server_->Ctrl = sup_;
    server_->Parslab = parslabConsole(manager_);
    run_ = std::make_unique<Running>(*server_);
  }

  std::string dir_, cfgPath_;
  config::Config cfg_;
  parslab::Tuning tuning_;
  std::unique_ptr<webui::Server> server_;
  std::shared_ptr<supervisor::Supervisor> sup_;
  std::shared_ptr<parslab::Manager> manager_;
  std::unique_ptr<Running> run_;
};

TEST_F(ParslabConsoleTest, SavedCredentialsAreEncryptedAndNeverAnswered) {
  serve();
  auto r = run_->post("/api/parslab/credentials",
                      json{{"email", " lab@klinik.test "}, {"password", kPassword}}.dump());
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find(kPassword), std::string::npos) << r.body;
  auto j = r.json();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["status"]["has_creds"], true);
  EXPECT_EQ(j["status"]["email"], "lab@klinik.test");
  // Enabled but stopped for lack of an account: saving it does not start it.
  EXPECT_EQ(j["status"]["running"], false);

  EXPECT_TRUE(fs::exists(cfg_.Parslab->CredsPath));
  EXPECT_EQ(filesContaining(dir_, kPassword), std::vector<std::string>{});
  auto creds = parslab::LoadCreds(cfg_.Parslab->CredsPath);
  ASSERT_TRUE(creds);
  EXPECT_EQ(creds->Password, kPassword);

  auto status = run_->get("/api/parslab");
  EXPECT_EQ(status.body.find(kPassword), std::string::npos);
  EXPECT_EQ(status.json()["status"]["has_creds"], true);

  // The settings saved from the console start the worker with the account.
  r = run_->post("/api/parslab/config", R"({"enabled": true, "poll_minutes": 20})");
  EXPECT_EQ(r.json()["status"]["running"], true);
  EXPECT_EQ(r.body.find(kPassword), std::string::npos);

  // Deleting the account stops the worker that holds it.
  r = run_->call("DELETE", "/api/parslab/credentials");
  EXPECT_EQ(r.json()["status"]["has_creds"], false);
  EXPECT_EQ(r.json()["status"]["running"], false);
  EXPECT_FALSE(fs::exists(cfg_.Parslab->CredsPath));
}

TEST_F(ParslabConsoleTest, AnAccountPathOutsideTheAgentsFoldersIsNeitherDeletedNorReplaced) {
  // As "/api/config" could set it: a file of someone else's.
  const std::string other = scratchDir("elsewhere");
  ASSERT_FALSE(other.empty());
  const std::string victim = other + "/belge.json";
  writeText(victim, "başka bir programın dosyası");
  cfg_.Parslab->CredsPath = victim;
  ASSERT_TRUE(config::Save(cfgPath_, cfg_));
  serve();

  auto del = run_->call("DELETE", "/api/parslab/credentials").json();
  EXPECT_EQ(del["ok"], false);
  EXPECT_TRUE(del["error"].get<std::string>().starts_with(
      "kimlik dosyası agent klasörlerinin dışında olamaz: " + victim))
      << del.dump();
  auto save = run_->post("/api/parslab/credentials",
                         json{{"email", "lab@klinik.test"}, {"password", kPassword}}.dump())
                  .json();
  EXPECT_EQ(save["ok"], false);
  EXPECT_EQ(readText(victim), "başka bir programın dosyası");
  fs::remove_all(other);
}

TEST_F(ParslabConsoleTest, TestWithoutAnAccountAnswersLoginForm) {
  serve();
  auto j = run_->post("/api/parslab/test").json();
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["logged_in"], false);
  EXPECT_EQ(j["err_kind"], "login_form");
  EXPECT_EQ(j["error"], "ParsLab hesabı kayıtlı değil");
  EXPECT_FALSE(j["status"].contains("last_run")) << "the counters are not touched";
}

TEST_F(ParslabConsoleTest, TwoQuickConfigSavesLeaveExactlyOneWorker) {
  ASSERT_TRUE(parslab::SaveCredsEncrypted(cfg_.Parslab->CredsPath, {"lab@klinik.test", kPassword}));
  serve();
  EXPECT_EQ(manager_->workerThreads(), 1);
  auto first = run_->post("/api/parslab/config", R"({"enabled": true, "poll_minutes": 5})");
  auto second =
      run_->post("/api/parslab/config", R"({"enabled": true, "poll_minutes": 6, "backfill": 2})");
  EXPECT_EQ(first.json()["ok"], true);
  EXPECT_EQ(second.json()["ok"], true);
  EXPECT_TRUE(eventually([&] { return manager_->workerThreads() == 1; }))
      << manager_->workerThreads();
  auto status = run_->get("/api/parslab").json()["status"];
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["poll_minutes"], 6);
  EXPECT_EQ(status["backfill"], 2);
  auto saved = config::Load(cfgPath_);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Parslab->PollMinutes, 6);
  EXPECT_EQ(manager_->Config(), parslab::normalize(*saved->Parslab));
}

TEST_F(ParslabConsoleTest, EnabledWithoutAServerTheManagerExistsAndStaysStopped) {
  ASSERT_TRUE(parslab::SaveCredsEncrypted(cfg_.Parslab->CredsPath, {"lab@klinik.test", kPassword}));
  const std::string line =
      "[parslab] connector açık ama sunucu bağlantısı yok (server_url/api_key veya --dry-run) → "
      "yükleme yapılmayacak";
  struct Case {
    const char* name;
    std::string apiKey;
    bool dryRun;
  };
  for (const Case& c : {Case{"no key", "", false}, Case{"dry run", "anahtar", true}}) {
    SCOPED_TRACE(c.name);
    cfg_.APIKey = c.apiKey;
    base::testing::LogCapture log;
    serve(c.dryRun);
    EXPECT_EQ(sup_->Parslab(), manager_);
    auto status = run_->get("/api/parslab").json();
    EXPECT_EQ(status["available"], true);
    EXPECT_EQ(status["status"]["enabled"], true);
    EXPECT_EQ(status["status"]["running"], false);
    EXPECT_EQ(manager_->workerThreads(), 0);
    EXPECT_EQ(log.containing(line).size(), 1u);
  }
}

}  // namespace
}  // namespace korvane::app
