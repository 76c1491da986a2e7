// Whole-binary tests of the device test modes: the built agent runs as a
// child process with its standard error read through a pipe as it runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_process.h"
#include "analyzer/analyzer.h"
#include "base/testing/ports.h"

using korvane::e2e::modeLines;

namespace {

// The agent in the background with these arguments.
struct Agent : korvane::e2e::AgentProcess {
  explicit Agent(std::vector<std::string> args)
      : AgentProcess(KORVANE_AGENT_BIN, {.args = std::move(args)}) {}
};

TEST(ListenModeCli, DryRunLogsEachReceivedMessage) {
  int port = korvane::base::testing::freeLoopbackPort();
  ASSERT_NE(port, 0);
  std::string addr = "127.0.0.1:" + std::to_string(port);
  Agent agent({"--config", "/nonexistent/config.json", "--listen", addr, "--dry-run"});
  ASSERT_TRUE(agent.waitForText("MLLP dinleniyor: " + addr + " (sürücü=mindray-hematology)\n"))
      << agent.err();

  korvane::standins::MllpSender s;
  ASSERT_TRUE(s.connect("127.0.0.1", port));
  ASSERT_TRUE(s.sendByteByByte(korvane::standins::sampleMessage("mindray_hematology.hl7")));
  ASSERT_TRUE(s.sendFrame(korvane::standins::sampleMessage("mindray_chemistry.hl7")));
  ASSERT_TRUE(agent.waitForText("[listen] (dry) sample=C-2201 ")) << agent.err();
  const std::string& err = agent.err();
  EXPECT_NE(err.find(" bağlantı: 127.0.0.1:"), std::string::npos) << err;
  size_t first = err.find("[listen] (dry) sample=S-1042 param=");
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("[listen] (dry) sample=S-1042", first + 1), std::string::npos) << err;

  agent.stop();
}

TEST(DeviceModesCli, StartupFailuresEndWithStatusOne) {
  int port = korvane::base::testing::freeLoopbackPort();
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
    EXPECT_EQ(modeLines(agent.err()), (std::vector<std::string>{c.want}));
  }
}

}  // namespace
