// The manager without a portal: the account, the console's test without
// one, and the worker thread across settings changes. Its worker's browser
// does not exist, so every cycle fails at once and waits for the next.
#include "parslab/manager.h"

#include <gtest/gtest.h>

#include <mutex>

#include <filesystem>
#include <thread>

#include "base/testing/log_capture.h"
#include "parslab/fake_uploader.h"
#include "parslab/test_util.h"

namespace korvane::parslab {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

const std::string kPassword = "Gizli-Parola-77";

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratchDir("manager");
    ASSERT_FALSE(dir_.empty());
    actAsUser(dir_, "home");
    cfg_.Enabled = true;
    cfg_.CredsPath = dir_ + "/creds/parslab-creds.json";
    cfg_.ProfileDir = dir_ + "/profile";
    cfg_.StatePath = dir_ + "/state.json";
    cfg_.DownloadDir = dir_ + "/downloads";
    tuning_.browserPath = dir_ + "/no-such-browser";
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  std::shared_ptr<Manager> newManager() {
    return std::make_shared<Manager>(cfg_, uploader_, tuning_, std::vector<std::string>{dir_});
  }
  std::string dir_;
  WorkerConfig cfg_;
  Tuning tuning_;
  std::shared_ptr<FakeUploader> uploader_ = std::make_shared<FakeUploader>();
};

TEST_F(ManagerTest, SavedAccountIsEncryptedAndTheStatusNeverHoldsThePassword) {
  auto m = newManager();
  m->Start();
  EXPECT_FALSE(m->Snapshot().Running) << "no account yet";
  ASSERT_TRUE(m->SaveCreds("lab@klinik.test", kPassword));

  EXPECT_TRUE(fs::exists(cfg_.CredsPath));
  EXPECT_EQ(filesContaining(dir_, kPassword), std::vector<std::string>{});
  EXPECT_EQ(filesContaining(dir_, "lab@klinik.test"), std::vector<std::string>{});
  auto creds = LoadCreds(cfg_.CredsPath);
  ASSERT_TRUE(creds) << creds.error().message();
  EXPECT_EQ(creds->Password, kPassword);

  Status s = m->Snapshot();
  EXPECT_TRUE(s.HasCreds);
  EXPECT_EQ(s.Email, "lab@klinik.test");
  EXPECT_FALSE(s.Running) << "saving the account does not start the worker";
  EXPECT_EQ(toJSON(s).dump().find(kPassword), std::string::npos);

  // The next settings save starts it.
  m->SetConfig(cfg_);
  EXPECT_TRUE(m->Snapshot().Running);

  ASSERT_TRUE(m->ClearCreds());
  EXPECT_FALSE(fs::exists(cfg_.CredsPath));
  EXPECT_FALSE(m->Snapshot().HasCreds);
  EXPECT_TRUE(m->ClearCreds()) << "a missing file is no error";
}

TEST_F(ManagerTest, DeletingTheAccountStopsTheWorker) {
  ASSERT_TRUE(SaveCredsEncrypted(cfg_.CredsPath, {"lab@klinik.test", kPassword}));
  auto m = newManager();
  m->Start();
  ASSERT_TRUE(m->Snapshot().Running);
  ASSERT_TRUE(m->ClearCreds());
  EXPECT_FALSE(m->Snapshot().Running) << "the worker does not go on with the account it loaded";
  EXPECT_TRUE(eventually([&] { return m->workerThreads() == 0; }));
  // The next start finds no account.
  m->SetConfig(cfg_);
  EXPECT_FALSE(m->Snapshot().Running);
  EXPECT_EQ(m->workerThreads(), 0);
}

// The account path comes from the configuration, which the console can
// change: it must not lead the agent to read, replace or delete a file
// outside its own folders.
TEST_F(ManagerTest, AnAccountPathOutsideTheAgentsFoldersIsRefused) {
  const std::string agent = dir_ + "/agent", outside = dir_ + "/outside";
  fs::create_directories(agent);
  fs::create_directories(outside);
  const std::string victim = outside + "/victim.json";
  const std::string account = R"({"email": "baska@klinik.test", "password": "Baska-1"})";
  fs::create_directory_symlink(outside, agent + "/linked");
  fs::create_symlink(victim, agent + "/to-victim.json");
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"outside", victim},
      {"climbing out", agent + "/../outside/victim.json"},
      {"through a linked folder", agent + "/linked/victim.json"},
      {"a link to a file outside", agent + "/to-victim.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(victim, account);
    WorkerConfig cfg = cfg_;
    cfg.CredsPath = c.path;
    auto m = std::make_shared<Manager>(cfg, uploader_, tuning_, std::vector<std::string>{agent});
    m->Start();
    EXPECT_FALSE(m->Snapshot().Running);
    EXPECT_FALSE(m->Snapshot().HasCreds);
    EXPECT_EQ(m->Test(base::Context::Background()).Err, "ParsLab hesabı kayıtlı değil");
    auto saved = m->SaveCreds("lab@klinik.test", kPassword);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message().starts_with(
        "kimlik dosyası agent klasörlerinin dışında olamaz: " + c.path))
        << saved.error().message();
    EXPECT_FALSE(m->ClearCreds());
    EXPECT_EQ(readText(victim), account) << "neither replaced nor deleted";
  }

  // Below the folder is the folder's.
  WorkerConfig cfg = cfg_;
  cfg.CredsPath = agent + "/alt/parslab-creds.json";
  auto m = std::make_shared<Manager>(cfg, uploader_, tuning_, std::vector<std::string>{agent});
  ASSERT_TRUE(m->SaveCreds("lab@klinik.test", kPassword));
  EXPECT_TRUE(m->Snapshot().HasCreds);
  EXPECT_TRUE(m->ClearCreds());
}

TEST_F(ManagerTest, ClearCredsReportsOtherDeletionErrors) {
  cfg_.CredsPath = dir_ + "/a-folder";
  fs::create_directories(cfg_.CredsPath + "/inside");
  auto m = newManager();
  EXPECT_FALSE(m->ClearCreds());
}

TEST_F(ManagerTest, TestWithoutAnAccountAnswersLoginFormAndLeavesTheCounters) {
  auto m = newManager();
  ProbeResult r = m->Test(base::Context::Background());
  EXPECT_EQ(r.ErrKind, "login_form");
  EXPECT_EQ(r.Err, "ParsLab hesabı kayıtlı değil");
  EXPECT_FALSE(r.LoggedIn);
  EXPECT_FALSE(m->Snapshot().LastRun.has_value());
}

TEST_F(ManagerTest, TestWithAnAccountRecordsItsFailure) {
  auto m = newManager();
  ASSERT_TRUE(m->SaveCreds("lab@klinik.test", kPassword));
  base::testing::LogCapture log;
  ProbeResult r = m->Test(base::Context::Background());
  EXPECT_EQ(r.ErrKind, "browser");
  Status s = m->Snapshot();
  EXPECT_TRUE(s.LastRun.has_value());
  EXPECT_FALSE(s.LastOK);
  EXPECT_EQ(s.LastErrKind, "browser");
  EXPECT_EQ(log.starting("[parslab] SONDA HATASI [browser]: ").size(), 1u);
}

TEST_F(ManagerTest, TwoQuickSetConfigCallsLeaveExactlyOneWorker) {
  ASSERT_TRUE(SaveCredsEncrypted(cfg_.CredsPath, {"lab@klinik.test", kPassword}));
  auto m = newManager();
  m->Start();
  EXPECT_TRUE(m->Snapshot().Running);
  WorkerConfig a = cfg_, b = cfg_;
  a.PollMinutes = 7;
  b.PollMinutes = 9;
  m->SetConfig(a);
  m->SetConfig(b);
  EXPECT_TRUE(eventually([&] { return m->workerThreads() == 1; }))
      << m->workerThreads() << " worker threads";
  Status s = m->Snapshot();
  EXPECT_TRUE(s.Running);
  EXPECT_EQ(s.PollMinutes, 9);
  EXPECT_EQ(m->Config().PollMinutes, 9);

  // The worker's cycles fail (no browser) and it goes on.
  EXPECT_TRUE(eventually([&] { return m->Snapshot().LastErrKind == "browser"; }));
  EXPECT_TRUE(m->Snapshot().Running);

  // Disabled: no worker is left.
  b.Enabled = false;
  m->SetConfig(b);
  EXPECT_FALSE(m->Snapshot().Running);
  EXPECT_TRUE(eventually([&] { return m->workerThreads() == 0; }));
}

TEST_F(ManagerTest, EveryCycleIsReportedWithTheFailuresInARow) {
  ASSERT_TRUE(SaveCredsEncrypted(cfg_.CredsPath, {"lab@klinik.test", kPassword}));
  std::mutex mu;
  std::vector<int> seen;
  std::string lastError;
  tuning_.onCycle = [&](int failures, const std::string& error) {
    std::lock_guard lock(mu);
    seen.push_back(failures);
    lastError = error;
  };
  // Three cycles without waiting between them, then the worker ends.
  tuning_.pause = [&](const base::Context& ctx, std::chrono::milliseconds) {
    std::lock_guard lock(mu);
    return seen.size() < 3 && !ctx.done();
  };
  auto m = newManager();
  m->Start();
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return seen.size() == 3;
  }));
  std::lock_guard lock(mu);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(lastError.starts_with("[browser] ")) << lastError;
}

TEST_F(ManagerTest, NoUploaderNoWorker) {
  ASSERT_TRUE(SaveCredsEncrypted(cfg_.CredsPath, {"lab@klinik.test", kPassword}));
  auto m = std::make_shared<Manager>(cfg_, nullptr, tuning_, std::vector<std::string>{dir_});
  m->Start();
  EXPECT_FALSE(m->Snapshot().Running);
  EXPECT_EQ(m->workerThreads(), 0);
}

TEST_F(ManagerTest, DefaultsAreApplied) {
  auto m = std::make_shared<Manager>(WorkerConfig{}, uploader_, tuning_);
  Status s = m->Snapshot();
  EXPECT_EQ(s.PollMinutes, 15);
  EXPECT_EQ(m->Config().StatePath, "parslab-state.json");
  EXPECT_EQ(toJSON(s).dump(),
            R"({"enabled":false,"running":false,"has_creds":false,"email":"","poll_minutes":15,)"
            R"("backfill":0,"last_ok":false,"uploaded":0,"last_report_id":0,"catalog_count":0})");
}

}  // namespace
}  // namespace korvane::parslab
