// Live mode's start when another agent already serves the console port.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/live_mode.h"
#include "base/log.h"
#include "config/config.h"
#include "lisclient/tcp.h"

namespace korvane::app {
namespace {

namespace fs = std::filesystem;

// The first agent is at work: its console holds the port and it is writing
// an outbox entry. The second one must end without touching anything of it.
TEST(LiveStart, ASecondAgentLeavesTheFirstOnesOutboxAlone) {
  std::string tmpl = (fs::temp_directory_path() / "live-start-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  fs::create_directories(dir / "outbox");
  const fs::path writing = dir / "outbox" / "00000000000000000001.entry.4242-00000001.tmp";
  std::ofstream(writing) << "korvane-outbox 1\ndevice 4\nlis";  // not flushed whole yet

  auto console = lisclient::listenTCP("127.0.0.1:0");
  ASSERT_TRUE(console);
  std::string addr = lisclient::localAddr(console->fd());
  config::Config cfg;
  cfg.normalize();
  cfg.UIPort = std::stoi(addr.substr(addr.rfind(':') + 1));
  cfg.ServerURL = "http://127.0.0.1:1";
  cfg.APIKey = "key";

  LiveOptions opts;
  opts.uiAttempts = 1;
  auto st = runLive((dir / "config.json").string(), cfg, false, opts);
  base::Logger::process().setDestinations({base::stderrDestination()});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("UI portu ")) << st.error().message();

  std::vector<std::string> files;
  for (const auto& f : fs::directory_iterator(dir / "outbox"))
    files.push_back(f.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{writing.filename().string()});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvane::app
