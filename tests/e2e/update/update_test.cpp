// Self-update of the installed agent, end to end: install mode in a
// temporary HOME writes the restart loop and the autostart entry and starts
// the loop; the agent (built with a test release key) refuses a release
// signed with another key, then installs a release signed by the sign mode
// with the test key and hosted on another server, exits, and the restart
// loop starts the new version, which reports itself in "/api/status".
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "agent_process.h"
#include "base/file.h"
#include "base/testing/ports.h"
#include "clinic_server/clinic_server.h"
#include "clinic_server/release_routes.h"
#include "platform/process.h"
#include "sysadmin/sysadmin.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::e2e::kDeadline;
using nlohmann::json;
namespace standins = korvane::standins;
namespace platform = korvane::platform;

const std::string kAPIKey = "clinic-agent-key";

template <typename F>
bool eventually(F done) {
  auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string read(const fs::path& p) {
  auto r = korvane::base::readFile(p.string());
  return r ? *r : std::string();
}

class UpdateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("update-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    bin_ = root_ / "korvane";
    fs::create_directories(bin_);
    fs::create_directories(root_ / "home");
    exe_ = bin_ / "korvane-agent";
    fs::copy_file(KORVANE_TESTKEY_AGENT, exe_);
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(files_.start());
    port_ = korvane::base::testing::freeLoopbackPort();
    json cfg{{"server_url", server_.baseURL()},
             {"api_key", kAPIKey},
             {"ui_port", port_},
             {"auto_update", false}};
    std::ofstream(root_ / "setup.json") << cfg.dump();
  }

  void TearDown() override {
    (void)korvane::sysadmin::Remove(places());
    // Whatever still runs from the installation folder ends with the test.
    for (const auto& p : platform::listProcesses()) {
      std::error_code ec;
      auto cwd = fs::read_symlink("/proc/" + std::to_string(p.pid) + "/cwd", ec);
      if (!ec && cwd == bin_) (void)platform::kill(p.pid);
    }
    fs::remove_all(root_);
  }

  korvane::sysadmin::Places places() const {
    return {exe_.string(), (root_ / "home" / ".config" / "autostart").string()};
  }

  korvane::e2e::AgentOptions options(std::vector<std::string> args) const {
    return {.args = std::move(args),
            .workDir = root_.string(),
            .env = {{"HOME", (root_ / "home").string()}},
            .dropEnv = {"XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY", "SESSIONNAME",
                        "KORVANE_UI_RETRY", "KORVANE_SIGN_KEY"}};
  }

  // The two lines of the sign mode for `file` signed with `key`.
  std::pair<std::string, std::string> sign(const std::string& file, const std::string& key) {
    auto o = options({"--sign", file});
    o.env.emplace_back("KORVANE_SIGN_KEY", key);
    auto run = korvane::e2e::runAgent(KORVANE_AGENT_BIN, o);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto nl = run.out.find('\n');
    if (nl == std::string::npos || run.out.size() < nl + 13) return {};
    return {run.out.substr(8, nl - 8), run.out.substr(nl + 12, run.out.size() - nl - 13)};
  }

  httplib::Client console() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_read_timeout(60);
    return c;
  }
  // The JSON answer of a console route, or null when nothing answers.
  json get(const std::string& path) const {
    auto r = console().Get(path);
    if (!r || r->status != 200) return nullptr;
    return json::parse(r->body, nullptr, false);
  }
  json post(const std::string& path, const std::string& body = "{}") const {
    auto r =
        console().Post(path, {{"X-Korvane-Agent", "korvane-console-1"}}, body, "application/json");
    if (!r || r->status != 200) return nullptr;
    return json::parse(r->body, nullptr, false);
  }
  std::string reportedVersion() const {
    json s = get("/api/status");
    return s.is_object() && s.contains("version") ? s["version"].get<std::string>() : "";
  }

  // The agent the restart loop runs now.
  std::optional<platform::Pid> agentPid() const {
    auto text = korvane::base::readFile((bin_ / "run-agent.pid").string());
    if (!text) return std::nullopt;
    platform::Pid loop = std::stoll(*text);
    for (const auto& p : platform::listProcesses())
      if (p.parentPid == loop && p.exeName == "korvane-agent") return p.pid;
    return std::nullopt;
  }

  fs::path root_, bin_, exe_;
  int port_ = 0;
  standins::ClinicServer server_{standins::ClinicServer::Options{.apiKey = kAPIKey}};
  standins::ReleaseDesk desk_{server_};
  standins::ClinicServer files_;  // release files hosted elsewhere
  standins::ReleaseDesk fileDesk_{files_};
};

TEST_F(UpdateE2E, InstalledAgentUpdatesItselfAndComesBackAsTheNewVersion) {
  auto install = korvane::e2e::runAgent(
      exe_.string(), options({"--install", "--config", (root_ / "setup.json").string()}));
  ASSERT_EQ(install.exitCode, 0) << install.err;
  EXPECT_EQ(korvane::e2e::modeLines(install.err),
            std::vector<std::string>{"✓ Kuruldu ve arka planda başlatıldı (KorvaneLabAgent)."});
  EXPECT_TRUE(fs::exists(root_ / "home" / ".config" / "autostart" / "KorvaneLabAgent.desktop"));
  EXPECT_TRUE(fs::exists(bin_ / "run-agent.sh"));
  EXPECT_EQ(json::parse(read(bin_ / "config.json"))["ui_port"], port_);

  ASSERT_TRUE(eventually([&] { return reportedVersion() == "0.3.32"; }))
      << read(bin_ / "agent.log");
  EXPECT_EQ(get("/api/service"), (json{{"supported", true},
                                       {"installed", true},
                                       {"detail", korvane::sysadmin::InstalledDetail}}));
  auto first = agentPid();
  ASSERT_TRUE(first);
  const std::string original = read(exe_);

  // No release checked yet: the console starts nothing that could apply.
  EXPECT_EQ(post("/api/update/apply"), (json{{"ok", true}, {"started", true}}));
  json st = get("/api/update");
  EXPECT_EQ(st["available"], false);
  EXPECT_FALSE(st.contains("phase"));

  // A release signed with another key is refused; the agent stays.
  const std::string next = read(KORVANE_TESTKEY_AGENT_NEXT);
  const std::string openssl = "'" KORVANE_OPENSSL_CLI "'";
  const std::string pem = "'" + (root_ / "other.pem").string() + "'";
  ASSERT_EQ(
      std::system((openssl + " genpkey -algorithm ED25519 -out " + pem + " && { " + openssl +
                   " pkey -in " + pem + " -outform DER | tail -c 32; " + openssl + " pkey -in " +
                   pem + " -pubout -outform DER | tail -c 32; } | base64 -w0 > '" +
                   (root_ / "other.key").string() + "'")
                      .c_str()),
      0);
  std::ofstream(root_ / "korvane-agent-0.3.33", std::ios::binary) << next;
  auto [badSum, badSig] =
      sign((root_ / "korvane-agent-0.3.33").string(), read(root_ / "other.key"));
  fileDesk_.publish("/releases/korvane-agent-0.3.33", next);
  desk_.setManifest("0.3.33", files_.baseURL() + "/releases/korvane-agent-0.3.33", badSum, badSig,
                    "Yeni sürüm");
  json checked = post("/api/update/check");
  ASSERT_EQ(checked["ok"], true) << checked.dump();
  EXPECT_EQ(checked["status"]["available"], true);
  EXPECT_EQ(checked["status"]["latest"], "0.3.33");
  EXPECT_EQ(post("/api/update/apply"), (json{{"ok", true}, {"started", true}}));
  ASSERT_TRUE(eventually([&] { return get("/api/update")["phase"] == "error"; }));
  EXPECT_EQ(get("/api/update")["error"], "Ed25519 imza doğrulanamadı — indirme reddedildi");
  EXPECT_EQ(read(exe_), original);
  EXPECT_FALSE(fs::exists(bin_ / "agent.new"));
  EXPECT_FALSE(fs::exists(bin_ / "agent.old"));
  EXPECT_EQ(agentPid(), first);

  // Signed with the key this agent was built with: installed, and the
  // process ends so that the loop starts the new executable.
  auto [sum, sig] = sign((root_ / "korvane-agent-0.3.33").string(), KORVANE_TEST_SIGN_KEY);
  desk_.setManifest("0.3.33", files_.baseURL() + "/releases/korvane-agent-0.3.33", sum, sig,
                    "Yeni sürüm");
  ASSERT_EQ(post("/api/update/check")["ok"], true);
  EXPECT_EQ(post("/api/update/apply"), (json{{"ok", true}, {"started", true}}));
  EXPECT_TRUE(eventually([&] { return !platform::alive(*first); }));
  ASSERT_TRUE(eventually([&] { return reportedVersion() == "0.3.33"; }))
      << read(bin_ / "agent.log");
  EXPECT_EQ(read(exe_), next);
  auto second = agentPid();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  // The new version's update loop removed the executable it replaced.
  EXPECT_TRUE(eventually([&] { return !fs::exists(bin_ / "agent.old"); }));
  EXPECT_EQ(get("/api/update")["current"], "0.3.33");

  // The manifest came with the key; the release file hosted elsewhere did
  // not.
  for (const auto& r : server_.requests("/api/lab/agent-version"))
    EXPECT_EQ(r.header("Authorization"), "Bearer " + kAPIKey);
  auto downloads = files_.requests("/releases/korvane-agent-0.3.33");
  ASSERT_EQ(downloads.size(), 2u);
  for (const auto& r : downloads)
    EXPECT_EQ(r.header("Authorization"), "");

  // Removing the installation ends the loop; the agent it runs goes on
  // until it exits.
  auto loopPid = std::stoll(read(bin_ / "run-agent.pid"));
  ASSERT_TRUE(korvane::sysadmin::Remove(places()));
  EXPECT_TRUE(eventually([&] { return !platform::alive(loopPid); }));
  EXPECT_EQ(get("/api/service")["installed"], false);
  EXPECT_EQ(reportedVersion(), "0.3.33");
}

}  // namespace
