// Two built agents in listen mode sharing one working folder, and so one
// outbox, as the running agent and a technician's test may: while the
// clinic server fails, each queues its own results without overwriting the
// other's; once it answers, exactly one of them sends, and every result
// reaches the server exactly once. When that one ends, the other takes the
// sending over.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent_process.h"
#include "analyzer/analyzer.h"
#include "base/file.h"
#include "base/testing/ports.h"
#include "clinic_server/clinic_server.h"
#include "outbox/entry.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kKey = "shared-outbox-key";
const std::string kOther = "ℹ sonuç kuyruğunu başka bir agent gönderiyor";

// The ingest route: 500 while down; otherwise every post is counted by its
// sample id, so a result sent twice shows as 2.
class Ingest {
 public:
  explicit Ingest(standins::ClinicServer& server) {
    server.setRoute("POST", "/api/lab/ingest", [this](const standins::RecordedRequest& r) {
      std::string id = nlohmann::json::parse(r.body, nullptr, false).value("sample_id", "");
      std::lock_guard lock(mu_);
      if (down_) return standins::Answer{500, R"({"ok":false,"error":"bakım"})"};
      taken_[id]++;
      return standins::Answer{200, R"({"ok":true,"status":"received"})"};
    });
  }
  void setDown(bool down) {
    std::lock_guard lock(mu_);
    down_ = down;
  }
  std::map<std::string, int> taken() const {
    std::lock_guard lock(mu_);
    return taken_;
  }

 private:
  mutable std::mutex mu_;
  bool down_ = true;
  std::map<std::string, int> taken_;
};

class SharedOutbox : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt::format("shared-outbox-e2e-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(server.start());
    std::ofstream(dir / "config.json")
        << fmt::format(R"({{"server_url": "{}", "api_key": "{}"}})", server.baseURL(), kKey);
  }
  void TearDown() override {
    server.stop();
    if (!HasFailure()) fs::remove_all(dir);
  }

  std::unique_ptr<AgentProcess> startAgent(int port) {
    auto a = std::make_unique<AgentProcess>(
        KORVANE_AGENT_BIN, AgentOptions{.args = {"--config", (dir / "config.json").string(),
                                                 "--listen", fmt::format("127.0.0.1:{}", port)},
                                        .workDir = dir.string(),
                                        .dropEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SESSIONNAME"}});
    EXPECT_TRUE(a->started());
    EXPECT_TRUE(a->waitForLine("MLLP dinleniyor: ")) << a->err();
    return a;
  }

  // Sends results to an agent and waits until it queued each of them.
  void sendQueued(AgentProcess& agent, int port, const std::vector<std::string>& ids) {
    standins::MllpSender s;
    ASSERT_TRUE(s.connect("127.0.0.1", port));
    for (const auto& id : ids)
      ASSERT_TRUE(s.sendFrame(standins::resultMessage(id, id)));
    ASSERT_TRUE(s.finish(kDeadline));  // closed once everything sent was handled
    for (const auto& id : ids) {
      EXPECT_TRUE(agent.waitForLine("[listen] sonuç kuyruğa alındı (sample=" + id + ")"))
          << id << agent.err();
    }
  }

  // The sample ids in the outbox's entry files.
  std::vector<std::string> queuedFiles() {
    std::vector<std::string> ids;
    for (const auto& f : fs::directory_iterator(dir / "outbox")) {
      if (!f.path().filename().string().ends_with(".entry")) continue;
      auto data = base::readFile(f.path().string());
      auto e = data ? outbox::decodeEntry(*data)
                    : base::Result<outbox::Entry>(std::unexpected(data.error()));
      ids.push_back(e ? e->SampleID : "unreadable");
    }
    return ids;
  }

  bool waitUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  fs::path dir;
  standins::ClinicServer server{{.apiKey = kKey}};
  Ingest ingest{server};
};

TEST_F(SharedOutbox, EveryResultReachesTheServerExactlyOnce) {
  const int portA = base::testing::freeLoopbackPort();
  auto a = startAgent(portA);
  const int portB = base::testing::freeLoopbackPort();
  auto b = startAgent(portB);
  // The one that opened the outbox second leaves the sending to the other.
  ASSERT_TRUE(waitUntil([&] { return a->has(kOther) || b->has(kOther); }));
  ASSERT_NE(a->has(kOther), b->has(kOther));

  std::vector<std::string> fromA, fromB;
  for (int i = 1; i <= 5; ++i) {
    fromA.push_back(fmt::format("SA-{}", i));
    fromB.push_back(fmt::format("SB-{}", i));
  }
  for (int i = 0; i < 5; ++i) {
    sendQueued(*a, portA, {fromA[static_cast<size_t>(i)]});
    sendQueued(*b, portB, {fromB[static_cast<size_t>(i)]});
  }
  auto files = queuedFiles();
  std::set<std::string> all(fromA.begin(), fromA.end());
  all.insert(fromB.begin(), fromB.end());
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), all);
  EXPECT_EQ(files.size(), all.size());

  ingest.setDown(false);
  ASSERT_TRUE(waitUntil([&] { return ingest.taken().size() == all.size(); }))
      << a->err() << b->err();
  ASSERT_TRUE(waitUntil([&] { return queuedFiles().empty(); }));
  std::map<std::string, int> once;
  for (const auto& id : all)
    once[id] = 1;
  EXPECT_EQ(ingest.taken(), once);

  // The sender ends; the other one takes over what comes next.
  auto& sender = a->has(kOther) ? b : a;
  auto& other = a->has(kOther) ? a : b;
  const int otherPort = a->has(kOther) ? portA : portB;
  sender->signal(SIGKILL);
  sender->wait();
  ingest.setDown(true);
  sendQueued(*other, otherPort, {"SL-1"});
  ingest.setDown(false);
  ASSERT_TRUE(other->waitForLine("ℹ sonuç kuyruğunu gönderme görevi bu işleme geçti"))
      << other->err();
  ASSERT_TRUE(waitUntil([&] { return ingest.taken().contains("SL-1"); })) << other->err();
  ASSERT_TRUE(waitUntil([&] { return queuedFiles().empty(); }));
  once["SL-1"] = 1;
  EXPECT_EQ(ingest.taken(), once);
  other->stop();
}

}  // namespace
}  // namespace korvane::e2e
