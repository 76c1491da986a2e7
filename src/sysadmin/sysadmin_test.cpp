#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/file.h"
#include "base/text.h"
#include "platform/process.h"
#include "sysadmin/sysadmin.h"

namespace korvane::sysadmin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDeadline = std::chrono::seconds(60);

// Polls `done` until it holds or the deadline passes.
template <typename F>
bool eventually(F done) {
  auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<std::string> linesOf(const fs::path& p) {
  auto text = base::readFile(p.string());
  if (!text) return {};
  std::vector<std::string> out;
  for (auto l : base::split(*text, '\n'))
    if (!l.empty()) out.emplace_back(l);
  return out;
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// An installation in a temporary HOME, with a stand-in agent: a script
// that notes each start and its arguments and exits at once, so that the
// restart loop starts it again and again.
class LogonTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("sysadmin-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    bin_ = root_ / "opt" / "korvane lab";
    fs::create_directories(bin_);
    fs::create_directories(root_ / "home");
    savedHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    savedXdg_ = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");

    // The name holds a space and a quote: the loop must still name it right.
    exe_ = bin_ / "korvane agent's";
    std::ofstream(exe_) << "#!/bin/sh\necho \"start $*\" >> \"$(dirname \"$0\")/runs\"\n"
                           "echo \"agent output\" >&2\nexit 0\n";
    fs::permissions(exe_, fs::perms(0755));
    where_.exePath = exe_.string();
  }
  void TearDown() override {
    (void)Remove(where_);
    ::setenv("HOME", savedHome_.c_str(), 1);
    if (savedXdg_) ::setenv("XDG_CONFIG_HOME", savedXdg_->c_str(), 1);
    fs::remove_all(root_);
  }

  fs::path entry() const { return root_ / "home" / ".config" / "autostart" / AutostartName; }

  fs::path root_, bin_, exe_;
  std::string savedHome_;
  std::optional<std::string> savedXdg_;
  Places where_;
};

TEST_F(LogonTaskTest, InstallStartRemoveCycle) {
  const auto cfg = root_ / "elsewhere.json";
  std::ofstream(cfg) << R"({"api_key":"secret"})";
  EXPECT_FALSE(Status(where_).Installed);
  EXPECT_TRUE(Status(where_).Supported);

  ASSERT_TRUE(Install(cfg.string(), "", where_));
  auto st = Status(where_);
  EXPECT_TRUE(st.Installed);
  EXPECT_EQ(st.Detail, InstalledDetail);
  EXPECT_EQ(base::readFile((bin_ / "config.json").string()).value(), R"({"api_key":"secret"})");
  EXPECT_EQ(modeOf(bin_ / "config.json"), 0600u);  // it holds the API key
  EXPECT_EQ(modeOf(bin_ / LoopScriptName), 0755u);
  EXPECT_EQ(base::readFile(entry().string()).value(),
            autostartEntry((bin_ / LoopScriptName).string()));

  ASSERT_TRUE(StartTask(where_));
  // The loop starts the agent, and again after it ends.
  ASSERT_TRUE(eventually([&] { return linesOf(bin_ / "runs").size() >= 2; }));
  for (const auto& l : linesOf(bin_ / "runs"))
    EXPECT_EQ(l, "start --config ./config.json");
  ASSERT_TRUE(eventually([&] { return linesOf(bin_ / "agent.log").size() >= 2; }));
  EXPECT_EQ(linesOf(bin_ / "agent.log")[0], "agent output");

  // One loop per installation.
  auto pidText = base::readFile((bin_ / LoopPidName).string());
  ASSERT_TRUE(pidText);
  platform::Pid loop = std::stoll(*pidText);
  EXPECT_TRUE(platform::alive(loop));
  ASSERT_TRUE(StartTask(where_));
  EXPECT_EQ(base::readFile((bin_ / LoopPidName).string()).value(), *pidText);

  ASSERT_TRUE(Remove(where_));
  EXPECT_FALSE(Status(where_).Installed);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(eventually([&] { return !platform::alive(loop); }));
  // The files beside the executable stay.
  EXPECT_TRUE(fs::exists(bin_ / LoopScriptName));
  EXPECT_TRUE(fs::exists(bin_ / "config.json"));
  // Removing again, and starting what is not installed.
  EXPECT_TRUE(Remove(where_));
  auto started = StartTask(where_);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "görev başlatılamadı: kurulu değil");
}

TEST_F(LogonTaskTest, InstallingAgainRewritesTheScriptsAndKeepsTheConfigBeside) {
  const auto cfg = bin_ / "config.json";
  std::ofstream(cfg) << "{}";
  fs::permissions(cfg, fs::perms(0640));
  struct stat before {};
  ::stat(cfg.c_str(), &before);
  ASSERT_TRUE(Install(cfg.string(), "", where_));
  std::ofstream(bin_ / LoopScriptName) << "spoiled";
  std::ofstream(entry()) << "spoiled";
  // A relative path naming the same file is the same file.
  fs::current_path(bin_);
  ASSERT_TRUE(Install("./config.json", "", where_));
  fs::current_path(root_);
  EXPECT_EQ(base::readFile((bin_ / LoopScriptName).string()).value(),
            loopScript(exe_.filename().string()));
  EXPECT_EQ(base::readFile(entry().string()).value(),
            autostartEntry((bin_ / LoopScriptName).string()));
  struct stat after {};
  ::stat(cfg.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
  EXPECT_EQ(modeOf(cfg), 0640u);
}

TEST_F(LogonTaskTest, AMissingConfigurationIsNoReasonToFail) {
  ASSERT_TRUE(Install((root_ / "none.json").string(), "", where_));
  EXPECT_FALSE(fs::exists(bin_ / "config.json"));
  EXPECT_TRUE(Status(where_).Installed);
}

TEST_F(LogonTaskTest, TheEntryGoesToXdgConfigHomeWhenSet) {
  ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
  ASSERT_TRUE(Install("", "", where_));
  EXPECT_TRUE(fs::exists(root_ / "xdg" / "autostart" / AutostartName));
  EXPECT_FALSE(fs::exists(entry()));
  ASSERT_TRUE(Remove(where_));
  EXPECT_FALSE(fs::exists(root_ / "xdg" / "autostart" / AutostartName));
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(Texts, LoopScriptQuotesTheExecutableName) {
  EXPECT_EQ(loopScript("it's agent"),
            "#!/bin/sh\n"
            "# korvane Lab Agent: runs the agent again about three seconds after it ends.\n"
            "cd -- \"$(dirname -- \"$0\")\" || exit 1\n"
            "echo $$ > run-agent.pid\n"
            "while :; do\n"
            "  ./'it'\\''s agent' --config ./config.json >> ./agent.log 2>&1\n"
            "  sleep 3\n"
            "done\n");
}

TEST(Texts, AutostartEntryQuotesThePath) {
  struct Case {
    std::string path, exec;
  } cases[] = {
      {"/opt/korvane/run-agent.sh", R"(Exec=/bin/sh "/opt/korvane/run-agent.sh")"},
      {"/opt/a b/100%/run-agent.sh", R"(Exec=/bin/sh "/opt/a b/100%%/run-agent.sh")"},
      {R"(/o"p`t$x\y/run-agent.sh)", R"(Exec=/bin/sh "/o\\"p\\`t\\$x\\\\y/run-agent.sh")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto e = autostartEntry(c.path);
    EXPECT_NE(e.find("\n" + c.exec + "\n"), std::string::npos) << e;
    EXPECT_TRUE(e.starts_with("[Desktop Entry]\nType=Application\n"));
  }
  EXPECT_EQ(autostartEntry("/opt/a\nb/run-agent.sh"), "");
}

TEST(Texts, Tidy) {
  base::Error err("exit status 1");
  EXPECT_EQ(tidy("  HATA: erişim reddedildi.\r\n", err), "HATA: erişim reddedildi.");
  EXPECT_EQ(tidy(" \n", err), "exit status 1");
  EXPECT_EQ(tidy("", err), "exit status 1");
}

}  // namespace
}  // namespace korvane::sysadmin
