#include "updater/update_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/file.h"
#include "base/testing/log_capture.h"
#include "clinic_server/clinic_server.h"
#include "clinic_server/release_routes.h"
#include "updater/swap.h"
#include "updater/test_util.h"

namespace korvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

class UpdateLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    dir_ = fs::temp_directory_path() /
           ("update-loop-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "agent") << "old";
    std::ofstream(dir_ / oldExeName) << "the one before";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::shared_ptr<Manager> manager(bool autoUpdate) {
    ManagerOptions o;
    o.releaseKey = key_.pub;
    o.exePath = [this]() -> base::Result<std::string> { return (dir_ / "agent").string(); };
    o.versionOf = [](const std::string&) -> base::Result<std::string> { return "0.3.33"; };
    return Manager::New("0.3.32", server_.baseURL(), "k", autoUpdate, o);
  }

  testing::TestKey key_ = testing::newKey();
  standins::ClinicServer server_;
  standins::ReleaseDesk desk_{server_};
  fs::path dir_;
};

TEST_F(UpdateLoopTest, InstallsAndExitsWhenAutomatic) {
  base::testing::LogCapture logs;
  auto sig = testing::signWith(key_, "new");
  desk_.publish("/r", "new");
  desk_.setManifest("0.3.33", server_.baseURL() + "/r", sig.SHA256, sig.Signature);
  auto m = manager(true);
  std::promise<int> exited;
  std::thread loop([&] {
    updateLoop(base::Context::Background(), *m,
               {.firstWait = 0ms, .exit = [&](int status) { exited.set_value(status); }});
  });
  auto f = exited.get_future();
  ASSERT_EQ(f.wait_for(kDeadline), std::future_status::ready);
  loop.join();
  EXPECT_EQ(f.get(), 0);
  EXPECT_TRUE(logs.has("oto-güncelleme uygulandı — yeniden başlatılıyor"));
  EXPECT_EQ(base::readFile((dir_ / "agent").string()).value(), "new");
  // The executable replaced by the update before this one went at start.
  EXPECT_EQ(base::readFile((dir_ / oldExeName).string()).value(), "old");
}

TEST_F(UpdateLoopTest, OnlyChecksWhenNotAutomaticAndLogsFailedInstalls) {
  base::testing::LogCapture logs;
  desk_.publish("/r", "new");
  desk_.setManifest("0.3.33", server_.baseURL() + "/r", sha256Hex("new"), "");
  for (bool autoUpdate : {false, true}) {
    SCOPED_TRACE(autoUpdate);
    auto m = manager(autoUpdate);
    auto ctx = base::Context::Background().WithCancel();
    size_t before = server_.requests("/api/lab/agent-version").size();
    std::thread loop([&] {
      updateLoop(ctx, *m, {.firstWait = 0ms, .period = 10ms, .exit = [](int) { FAIL(); }});
    });
    EXPECT_TRUE(server_.waitForRequests("/api/lab/agent-version", before + 2, kDeadline));
    ctx.Cancel();
    loop.join();
    EXPECT_FALSE(fs::exists(dir_ / oldExeName));
    EXPECT_EQ(base::readFile((dir_ / "agent").string()).value(), "old");
    EXPECT_EQ(logs.has("oto-güncelleme başarısız: Ed25519 imza doğrulanamadı — indirme reddedildi"),
              autoUpdate);
    EXPECT_EQ(server_.requests("/r").empty(), !autoUpdate);
  }
}

}  // namespace
}  // namespace korvane::updater
