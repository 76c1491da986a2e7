// Discovery and the Npcap routes of the built agent in live mode. The agent
// gets KORVANE_SCAN_TARGETS, so its scans try 127.0.0.0/8 only; passive
// listening uses the loopback interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include <fmt/format.h>

#include "agent_process.h"
#include "base/testing/ports.h"

namespace {

namespace fs = std::filesystem;
using korvane::e2e::kDeadline;
using nlohmann::json;

class DiscoveryAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt::format("discovery-e2e-{}", getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  json call(const std::string& method, const std::string& path, const std::string& body = "") {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(kDeadline);
    httplib::Headers h = {{"X-Korvane-Agent", "korvane-console-1"}};
    auto res = method == "GET" ? cli.Get(path) : cli.Post(path, h, body, "application/json");
    if (!res) {
      ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(res.error());
      return {};
    }
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    return json::parse(res->body, nullptr, false);
  }

  bool eventually(const std::function<bool()>& pred) {
    auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  fs::path dir;
  int port = 0;
};

TEST_F(DiscoveryAgent, ConsoleScansListensAndExplainsTheCaptureLibrary) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.4", &a.sin_addr);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int analyzerPort = ntohs(a.sin_port);

  port = korvane::base::testing::freeLoopbackPort();
  std::ofstream(dir / "config.json")
      << fmt::format(R"({{"ui_port": {}, "interface": "lo"}})", port);
  korvane::e2e::AgentProcess agent(
      KORVANE_AGENT_BIN,
      {.args = {"--dry-run"},
       .workDir = dir.string(),
       .env = {{"KORVANE_SCAN_TARGETS", "127.0.0.4,192.168.1.1"}},
       .dropEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SESSIONNAME", "KORVANE_UI_RETRY"}});
  ASSERT_TRUE(agent.started());
  ASSERT_TRUE(agent.waitForLine(fmt::format("yerel web UI: http://localhost:{}", port)))
      << agent.err();

  json snap = call("GET", "/api/discover");
  EXPECT_EQ(snap["sniff_available"], true);
  EXPECT_EQ(snap["npcap_installed"], true);
  EXPECT_EQ(call("POST", "/api/discover/scan", json{{"ports", {analyzerPort}}}.dump()),
            (json{{"ok", true}}));
  ASSERT_TRUE(eventually([&] {
    snap = call("GET", "/api/discover");
    return snap["scanning"] == false && snap["hosts"].size() == 1;
  })) << snap;
  EXPECT_EQ(snap["hosts"][0]["ip"], "127.0.0.4");
  EXPECT_EQ(snap["hosts"][0]["port"], analyzerPort);
  EXPECT_TRUE(
      agent.has("KORVANE_SCAN_TARGETS: yalnız 127.0.0.0/8 adresleri taranır, reddedilen "
                "hedefler: \"192.168.1.1\""))
      << agent.err();
  ::close(fd);

  EXPECT_EQ(call("POST", "/api/discover/passive", R"({"action":"start","minutes":1})"),
            (json{{"ok", true}}));
  EXPECT_TRUE(agent.waitForLine("yakalama: arayüz=lo")) << agent.err();
  EXPECT_EQ(call("GET", "/api/discover")["passive_active"], true);
  EXPECT_EQ(call("POST", "/api/discover/passive", R"({"action":"stop"})"), (json{{"ok", true}}));
  EXPECT_TRUE(eventually([&] { return call("GET", "/api/discover")["passive_active"] == false; }));

  // Here the capture library is a system package: the installer routes say
  // which one instead of fetching the Windows installer.
  for (const char* route : {"/api/npcap/download", "/api/npcap/install"}) {
    SCOPED_TRACE(route);
    json got = call("POST", route);
    EXPECT_EQ(got["ok"], false);
    EXPECT_NE(got["error"].get<std::string>().find("libpcap0.8"), std::string::npos) << got;
    EXPECT_EQ(got["url"], "https://npcap.com/dist/npcap-1.79.exe");
  }
  EXPECT_FALSE(fs::exists(dir / "npcap-installer.exe"));
}

}  // namespace
