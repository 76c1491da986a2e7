// Whole-binary tests of the device test modes: the built agent runs as a
// child process with its standard error read through a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent_process.h"
#include "analyzer/analyzer.h"

using korvane::e2e::modeLines;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 30s;

// A free loopback port (free a moment ago; good enough for a test).
int freePort() {
  korvane::standins::AnalyzerServer probe;
  if (!probe.start()) return 0;
  int port = probe.port();
  probe.stop();
  return port;
}

class Agent {
 public:
  explicit Agent(std::vector<std::string> args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 2);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      std::vector<char*> argv;
      std::string bin = KORVANE_AGENT_BIN;
      argv.push_back(bin.data());
      for (auto& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~Agent() {
    stop();
    if (out_ >= 0) close(out_);
  }

  // Reads standard error until `text` appears in it (true) or the
  // deadline passes or the agent closes it (false).
  bool waitForText(const std::string& text, Clock::duration timeout = kWait) {
    auto deadline = Clock::now() + timeout;
    while (err_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return err_.find(text) != std::string::npos;
      err_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // Waits for the exit status (-1 when it did not end in time).
  int wait(Clock::duration timeout = kWait) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        waitForText("\x01", 0s);  // collect what is left in the pipe
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() > deadline) return -1;
      waitForText("\x01", 50ms);
    }
  }

  // SIGTERM, then SIGKILL if it does not end.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (wait(10s) == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
  }

  const std::string& stderrText() const { return err_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string err_;
};

TEST(ListenModeCli, DryRunLogsEachReceivedMessage) {
  int port = freePort();
  ASSERT_NE(port, 0);
  std::string addr = "127.0.0.1:" + std::to_string(port);
  Agent agent({"--config", "/nonexistent/config.json", "--listen", addr, "--dry-run"});
  ASSERT_TRUE(agent.waitForText("MLLP dinleniyor: " + addr + " (sürücü=mindray-hematology)\n"))
      << agent.stderrText();

  korvane::standins::MllpSender s;
  ASSERT_TRUE(s.connect("127.0.0.1", port));
  ASSERT_TRUE(s.sendByteByByte(korvane::standins::sampleMessage("mindray_hematology.hl7")));
  ASSERT_TRUE(s.sendFrame(korvane::standins::sampleMessage("mindray_chemistry.hl7")));
  ASSERT_TRUE(agent.waitForText("[listen] (dry) sample=C-2201 ")) << agent.stderrText();
  const std::string& err = agent.stderrText();
  EXPECT_NE(err.find(" bağlantı: 127.0.0.1:"), std::string::npos) << err;
  size_t first = err.find("[listen] (dry) sample=S-1042 param=");
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("[listen] (dry) sample=S-1042", first + 1), std::string::npos) << err;

  agent.stop();
}

TEST(DeviceModesCli, StartupFailuresEndWithStatusOne) {
  int port = freePort();
  std::string addr = "127.0.0.1:" + std::to_string(port);
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"--listen", addr, "--driver", "nope"}, "bilinmeyen sürücü: nope"},
      {{"--connect", addr, "--driver", "generic-hl7"},
       "sürücü \"generic-hl7\" order push (Mod A) desteklemiyor"},
      {{"--connect", addr, "--dry-run"},
       "Mod A için config'te server_url + api_key gerekli (worklist çekilemez)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    c.args.insert(c.args.begin(), {"--config", "/nonexistent/config.json"});
    Agent agent(c.args);
    EXPECT_EQ(agent.wait(), 1);
    EXPECT_EQ(modeLines(agent.stderrText()), (std::vector<std::string>{c.want}));
  }
}

}  // namespace
