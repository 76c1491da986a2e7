// Live mode of the built agent: a second agent on a taken console port, a
// switched-off console, a broken configuration and a first start without
// one. The agents run in a temporary directory with no desktop session, so
// no browser is opened.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent_process.h"
#include "base/testing/ports.h"

namespace {

namespace fs = std::filesystem;

// One agent process in `dir`, with no desktop session: the console must
// not open in a browser.
struct Agent : korvane::e2e::AgentProcess {
  Agent(const fs::path& dir, std::vector<std::string> args,
        std::vector<std::pair<std::string, std::string>> env = {})
      : AgentProcess(KORVANE_AGENT_BIN, {.args = std::move(args),
                                         .workDir = dir.string(),
                                         .env = std::move(env),
                                         .dropEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SESSIONNAME",
                                                     "KORVANE_UI_RETRY"}}) {}
};

// The body of GET / on 127.0.0.1:port, or "" when nothing answers.
std::string getRoot(int port, const std::string& path = "/") {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    (void)!write(fd, req.data(), req.size());
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return got;
}

// Socket inodes of the TCP sockets listening in this network namespace.
std::vector<std::string> listeningInodes() {
  std::vector<std::string> out;
  for (const char* f : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(f);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::vector<std::string> cols;
      for (std::string c; s >> c;)
        cols.push_back(c);
      if (cols.size() > 9 && cols[3] == "0A") out.push_back(cols[9]);
    }
  }
  return out;
}

bool hasListeningSocket(int pid) {
  auto listening = listeningInodes();
  for (auto& e : fs::directory_iterator(fmt::format("/proc/{}/fd", pid))) {
    std::error_code ec;
    auto target = fs::read_symlink(e.path(), ec).string();
    if (!target.starts_with("socket:[")) continue;
    auto inode = target.substr(8, target.size() - 9);
    if (std::find(listening.begin(), listening.end(), inode) != listening.end()) return true;
  }
  return false;
}

class LiveMode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          fmt::format("live-{}-{}", getpid(),
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void writeConfig(const std::string& text) { std::ofstream(dir / "config.json") << text; }
  // A passive device on a port nothing uses, on the loopback interface.
  std::string devicesJSON() const {
    return R"("interface": "lo", "devices": [{"name": "Hem", "ip": "127.0.0.1", "port": 5999}])";
  }
  fs::path dir;
};

TEST_F(LiveMode, SecondAgentOnTheSamePortGivesUpWithoutStartingWorkers) {
  int port = korvane::base::testing::freeLoopbackPort();
  writeConfig(fmt::format(R"({{"ui_port": {}, {}}})", port, devicesJSON()));
  Agent first(dir, {"--dry-run"});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.waitForLine(fmt::format("yerel web UI: http://localhost:{}", port)))
      << first.err();
  EXPECT_TRUE(first.has("cihaz: Hem (mindray-hematology) 127.0.0.1:5999 mod=passive"));

  Agent second(dir, {"--dry-run"}, {{"KORVANE_UI_RETRY", "3x100ms"}});
  ASSERT_EQ(second.wait(), 1) << second.err();
  auto lines = second.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines.back(),
      fmt::format("UI portu {} alınamadı — başka bir agent örneği çalışıyor olabilir, çıkılıyor",
                  port));
  EXPECT_TRUE(second.has(fmt::format("UI portu {} meşgul, boşalması bekleniyor…", port)));
  EXPECT_FALSE(second.has("cihaz:")) << second.err();
  EXPECT_FALSE(second.has("pasif sniff")) << second.err();
  // The first agent still serves its console.
  EXPECT_NE(getRoot(port, "/api/status").find("\"version\":\"0.3.32\""), std::string::npos);
}

TEST_F(LiveMode, NegativeConsolePortRunsWorkersWithoutAListener) {
  writeConfig(fmt::format(R"({{"ui_port": -1, {}}})", devicesJSON()));
  Agent agent(dir, {"--dry-run"});
  ASSERT_TRUE(agent.started());
  ASSERT_TRUE(agent.waitForLine("yerel web UI kapalı (ui_port<0)")) << agent.err();
  ASSERT_TRUE(agent.waitForLine("cihaz: Hem (mindray-hematology) 127.0.0.1:5999 mod=passive"))
      << agent.err();
  EXPECT_FALSE(agent.has("yerel web UI: http"));
  EXPECT_FALSE(hasListeningSocket(agent.pid()));
  EXPECT_TRUE(agent.running());
}

TEST_F(LiveMode, BrokenConfigurationEndsAtOnce) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"invalid json", "{\"ui_port\": "},
      {"wrong type", R"({"ui_port": "5199"})"},
      {"nested too deep", std::string(100000, '[')},
      {"server address without scheme", R"({"server_url": "lab.example.com", "api_key": "k"})"},
      {"console port past the range", R"({"ui_port": 83299})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig(c.text);
    Agent agent(dir, {});
    ASSERT_EQ(agent.wait(), 1) << agent.err();
    auto lines = agent.lines();
    ASSERT_EQ(lines.size(), 1u) << agent.err();
    EXPECT_TRUE(lines[0].starts_with("config yüklenemedi: ")) << lines[0];
    EXPECT_GT(lines[0].size(), std::string_view("config yüklenemedi: ").size());
  }
}

TEST_F(LiveMode, StaleConfigTemporariesGoAtStart) {
  writeConfig(R"({"ui_port": -1})");
  std::ofstream(dir / ".config-Ab12Cd.tmp") << R"({"api_key": "secret"})";
  Agent agent(dir, {"--dry-run"});
  ASSERT_TRUE(agent.started());
  ASSERT_TRUE(agent.waitForLine("yarım kalmış 1 config geçici dosyası silindi")) << agent.err();
  EXPECT_FALSE(fs::exists(dir / ".config-Ab12Cd.tmp"));
  EXPECT_TRUE(fs::exists(dir / "config.json"));
}

TEST_F(LiveMode, MissingConfigurationStartsOnDefaultsWithTheConsoleOn5199) {
  // Another agent on this machine may hold the default port for a while.
  Agent agent(dir, {}, {{"KORVANE_UI_RETRY", "150x200ms"}});
  ASSERT_TRUE(agent.started());
  ASSERT_TRUE(agent.waitForLine("yerel web UI: http://localhost:5199")) << agent.err();
  auto lines = agent.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "config.json bulunamadı — varsayılanlarla başlatıldı; Kurulum sihirbazından "
            "yapılandırın (config.json)");
  EXPECT_NE(getRoot(5199).find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "config.json"));
}

}  // namespace
