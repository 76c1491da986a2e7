// Live mode of the built agent: a second agent on a taken console port, a
// switched-off console, a broken configuration and a first start without
// one. The agents run in a temporary directory with no desktop session, so
// no browser is opened.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "agent_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto deadline = 60s;

// One agent process with its standard error in a file.
class Agent {
 public:
  Agent(const fs::path& dir, std::vector<std::string> args, std::vector<std::string> env = {})
      : errPath_(dir / fmt::format("agent-{}.err", counter_++)) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      // No desktop session: the console must not open in a browser.
      if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") ||
          v.starts_with("SESSIONNAME=") || v.starts_with("KORVANE_UI_RETRY="))
        continue;
      envs.emplace_back(v);
    }
    for (auto& e : env)
      envs.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envs)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), KORVANE_AGENT_BIN);
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Agent() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  bool running() const { return started() && !exitedNow(); }
  int pid() const { return pid_; }

  // Standard error so far, time prefixes and the start line removed.
  std::vector<std::string> lines() const {
    std::ifstream in(errPath_);
    std::stringstream text;
    text << in.rdbuf();
    auto out = korvane::e2e::logLines(text.str());
    if (!out.empty() && out.front() == korvane::e2e::kAttachedLine) out.erase(out.begin());
    return out;
  }
  bool has(std::string_view prefix) const {
    for (auto& l : lines())
      if (l.starts_with(prefix)) return true;
    return false;
  }
  bool waitForLine(std::string_view prefix) const {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      if (has(prefix)) return true;
      if (exitedNow()) return has(prefix);
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The exit status, or -1 when it did not end within the deadline.
  int wait() {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      if (exitedNow()) return status_;
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  std::string text() const {
    std::string all;
    for (auto& l : lines())
      all += l + "\n";
    return all;
  }

 private:
  bool exitedNow() const {
    if (exited_) return true;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      exited_ = true;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return exited_;
  }

  static inline int counter_ = 0;
  fs::path errPath_;
  pid_t pid_ = -1;
  mutable bool exited_ = false;
  mutable int status_ = -1;
};

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// The body of GET / on 127.0.0.1:port, or "" when nothing answers.
std::string getRoot(int port, const std::string& path = "/") {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req =
        "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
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
  int port = freePort();
  writeConfig(fmt::format(R"({{"ui_port": {}, {}}})", port, devicesJSON()));
  Agent first(dir, {"--dry-run"});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.waitForLine(fmt::format("yerel web UI: http://localhost:{}", port)))
      << first.text();
  EXPECT_TRUE(first.has("cihaz: Hem (mindray-hematology) 127.0.0.1:5999 mod=passive"));

  Agent second(dir, {"--dry-run"}, {"KORVANE_UI_RETRY=3x100ms"});
  ASSERT_EQ(second.wait(), 1) << second.text();
  auto lines = second.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines.back(),
      fmt::format("UI portu {} alınamadı — başka bir agent örneği çalışıyor olabilir, çıkılıyor",
                  port));
  EXPECT_TRUE(second.has(fmt::format("UI portu {} meşgul, boşalması bekleniyor…", port)));
  EXPECT_FALSE(second.has("cihaz:")) << second.text();
  EXPECT_FALSE(second.has("pasif sniff")) << second.text();
  // The first agent still serves its console.
  EXPECT_NE(getRoot(port, "/api/status").find("\"version\":\"0.3.32\""), std::string::npos);
}

TEST_F(LiveMode, NegativeConsolePortRunsWorkersWithoutAListener) {
  writeConfig(fmt::format(R"({{"ui_port": -1, {}}})", devicesJSON()));
  Agent agent(dir, {"--dry-run"});
  ASSERT_TRUE(agent.started());
  ASSERT_TRUE(agent.waitForLine("yerel web UI kapalı (ui_port<0)")) << agent.text();
  ASSERT_TRUE(agent.waitForLine("cihaz: Hem (mindray-hematology) 127.0.0.1:5999 mod=passive"))
      << agent.text();
  EXPECT_FALSE(agent.has("yerel web UI: http"));
  EXPECT_FALSE(hasListeningSocket(agent.pid()));
  EXPECT_TRUE(agent.running());
}

TEST_F(LiveMode, BrokenConfigurationEndsAtOnce) {
  struct Case {
    const char* name;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{"invalid json", "{\"ui_port\": "},
                                         {"wrong type", R"({"ui_port": "5199"})"}}) {
    SCOPED_TRACE(c.name);
    writeConfig(c.text);
    Agent agent(dir, {});
    ASSERT_EQ(agent.wait(), 1) << agent.text();
    auto lines = agent.lines();
    ASSERT_EQ(lines.size(), 1u) << agent.text();
    EXPECT_TRUE(lines[0].starts_with("config yüklenemedi: ")) << lines[0];
    EXPECT_GT(lines[0].size(), std::string_view("config yüklenemedi: ").size());
  }
}

TEST_F(LiveMode, MissingConfigurationStartsOnDefaultsWithTheConsoleOn5199) {
  // Another agent on this machine may hold the default port for a while.
  Agent agent(dir, {}, {"KORVANE_UI_RETRY=150x200ms"});
  ASSERT_TRUE(agent.started());
  ASSERT_TRUE(agent.waitForLine("yerel web UI: http://localhost:5199")) << agent.text();
  auto lines = agent.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "config.json bulunamadı — varsayılanlarla başlatıldı; Kurulum sihirbazından "
            "yapılandırın (config.json)");
  EXPECT_NE(getRoot(5199).find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "config.json"));
}

}  // namespace
