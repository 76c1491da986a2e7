#include "app/capture_mode.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/testing/log_capture.h"
#include "config/config.h"

namespace korvane::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(CapturePorts, FromFlagAndConfiguration) {
  config::Config two;
  two.Devices = {{.Name = "a", .Port = 5100},
                 {.Name = "b", .Port = 5100},
                 {.Name = "c", .Port = 5200},
                 {.Name = "d", .Port = 0}};
  config::Config none;
  struct Case {
    const char* flag;
    const config::Config* cfg;
    std::vector<int> want;
  } cases[] = {
      {"all", &two, {}},
      {"ALL", nullptr, {}},
      {",,,", &two, {}},
      {"abc,def", &two, {}},
      {" 5100 , 6000,-1,0,x", nullptr, {5100, 6000}},
      {"65535,65536,70000", nullptr, {65535}},
      {"", &two, {5100, 5200}},
      {"", &none, {5100}},
      {"", nullptr, {5100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(capturePorts(c.flag, c.cfg), c.want);
  }
}

TEST(CaptureRecord, Format) {
  setenv("TZ", "UTC", 1);
  tzset();
  base::SystemTime at = std::chrono::sys_days{std::chrono::year{2026} / 7 / 13} + 9h + 5min;
  EXPECT_EQ(captureRecord(3, "10.0.0.5:5100", "10.0.0.9:49152", at, "MSH|x\rOBX|1"),
            "\n===== mesaj #3  10.0.0.5:5100 -> 10.0.0.9:49152  2026-07-13T09:05:00Z  (11 bayt) "
            "=====\nMSH|x\rOBX|1\n");
  setenv("TZ", "Europe/Istanbul", 1);
  tzset();
}

// A listener on a loopback port and a client writing MLLP frames to it.
struct LoopbackPair {
  int listener = -1, client = -1, server = -1;
  int port = 0;

  LoopbackPair() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server = ::accept(listener, nullptr, nullptr);
  }
  ~LoopbackPair() {
    ::close(client);
    ::close(server);
    ::close(listener);
  }
  void send(const std::string& body) {
    std::string frame = "\x0b" + body + "\x1c\r";
    ASSERT_EQ(::write(client, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  }
};

TEST(CaptureMode, RecordsHl7OnLoopback) {
  auto dir = fs::temp_directory_path() / ("capture-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  LoopbackPair pair;

  config::Config cfg;
  cfg.Interface = "lo";
  base::testing::LogCapture log;
  base::Context ctx = base::Context::Background().WithCancel();
  base::Status result;
  std::thread t([&] { result = runCapture(ctx, &cfg, std::to_string(pair.port), dir.string()); });

  // The capture opens asynchronously: repeat a probe until it is seen.
  // Each line with its line feed, so that a needle can name a line's end.
  auto seen = [&](const std::string& needle) {
    for (const auto& l : log.lines())
      if ((l + "\n").find(needle) != std::string::npos) return true;
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!seen("yakalandı #1") && std::chrono::steady_clock::now() < deadline) {
    pair.send("MSH|^~\\&|PROBE||||||ACK^R01|1|P|2.3.1\rMSA|AA|1");
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(seen("yakalandı #1"));
  pair.send("not hl7 at all");
  pair.send("MSH|^~\\&|BC-5000|Mindray|||20260315||ORU^R01|7|P|2.3.1\rOBR|1||S-1");
  while (!seen("BC-5000|Mindray") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ctx.Cancel();
  t.join();
  ASSERT_TRUE(result) << result.error().message();

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("capture-"));
  EXPECT_EQ(files[0].extension(), ".hl7log");
  std::ifstream in(files[0], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  EXPECT_EQ(content.find("not hl7"), std::string::npos);
  EXPECT_NE(content.find("\n===== mesaj #1  127.0.0.1:"), std::string::npos) << content;
  EXPECT_NE(content.find("\rOBR|1||S-1\n"), std::string::npos) << content;
  EXPECT_TRUE(seen("  MSH|^~\\&|BC-5000|Mindray|||20260315||ORU^R01|7|P|2.3.1\n"));
  const auto lines = log.lines();
  EXPECT_EQ(lines.at(0).rfind(
                "YAKALAMA modu — portlar=[" + std::to_string(pair.port) + "] → dosya: capture-", 0),
            0u)
      << lines.at(0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvane::app
