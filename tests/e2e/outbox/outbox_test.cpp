// The built agent in listen mode while the clinic server answers 503 and
// then not at all: it is killed (SIGKILL) at random moments, over and over,
// with results arriving between the kills. A result is the agent's promise
// once it logged that the result was queued (or the server received it); a
// frame written just before a kill may be lost, as an analyzer would send it
// again. After every kill each outbox file must read back, and every promised
// result must be in the outbox; once the server answers again, every
// promised result must reach it exactly once, in the order it was measured.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent_process.h"
#include "analyzer/analyzer.h"
#include "base/file.h"
#include "clinic_server/clinic_server.h"
#include "outbox/entry.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRuns = 50;
constexpr int kHangFrom = 30;  // runs before this one get 503, later ones no answer
constexpr uint32_t kSeed = 20260713;
constexpr auto kMaxKillDelay = 700ms;  // from the agent's start
constexpr auto kSendGap = 15ms;        // an analyzer's pace, not a synchronisation
const std::string kKey = "outbox-e2e-key";
const std::string kQueued = "[listen] sonuç kuyruğa alındı (sample=";

std::string sampleID(int n) {
  return fmt::format("OB-{:05}", n);
}
int sampleNumber(const std::string& id) {
  return std::stoi(id.substr(3));
}

// The sample ids of the log lines that start with `prefix` and continue
// with "<id>)".
std::set<std::string> samplesLogged(const std::vector<std::string>& lines,
                                    const std::string& prefix) {
  std::set<std::string> ids;
  for (const auto& l : lines) {
    if (!l.starts_with(prefix)) continue;
    size_t end = l.find(')', prefix.size());
    if (end != std::string::npos) ids.insert(l.substr(prefix.size(), end - prefix.size()));
  }
  return ids;
}

// The clinic server's ingest as the real one behaves: a body it already
// took is answered "duplicate" and not taken again.
class Ingest {
 public:
  explicit Ingest(standins::ClinicServer& server) {
    server.setRoute("POST", "/api/lab/ingest", [this](const standins::RecordedRequest& r) {
      std::string id = nlohmann::json::parse(r.body, nullptr, false).value("sample_id", "");
      std::lock_guard lock(mu_);
      auto [it, fresh] = bodies_.emplace(id, r.body);
      if (!fresh) {
        if (it->second != r.body) changed_.push_back(id);
        return standins::Answer{200, R"({"ok":true,"status":"duplicate"})"};
      }
      taken_.push_back(id);
      return standins::Answer{
          200,
          fmt::format(R"({{"ok":true,"status":"received","request_id":"req-{}"}})", taken_.size())};
    });
  }
  std::vector<std::string> taken() const {
    std::lock_guard lock(mu_);
    return taken_;
  }
  // Samples whose resent body differed from the first one.
  std::vector<std::string> changed() const {
    std::lock_guard lock(mu_);
    return changed_;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> bodies_;
  std::vector<std::string> taken_;  // first arrivals, in order
  std::vector<std::string> changed_;
};

class OutboxCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt::format("outbox-e2e-{}", ::getpid());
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

  // Starts the agent, sends results from the moment it listens until it
  // dies or `stop` is set; the ids whose write returned go to `written`.
  std::thread sendWhileAlive(const AgentProcess& agent, std::atomic<bool>& stop) {
    return std::thread([this, &agent, &stop] {
      if (!agent.waitForLine("MLLP dinleniyor: ")) return;
      standins::MllpSender s;
      if (!s.connect("127.0.0.1", port)) return;
      while (!stop) {
        std::string id = sampleID(next++);
        if (!s.sendFrame(standins::resultMessage(id, id))) return;
        written.push_back(id);
        std::this_thread::sleep_for(kSendGap);
      }
    });
  }

  std::unique_ptr<AgentProcess> startAgent() {
    return std::make_unique<AgentProcess>(
        KORVANE_AGENT_BIN, AgentOptions{.args = {"--config", (dir / "config.json").string(),
                                                 "--listen", fmt::format("127.0.0.1:{}", port)},
                                        .workDir = dir.string(),
                                        .dropEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SESSIONNAME"}});
  }

  // Reads every file of the outbox as the agent would; returns the queued
  // sample ids in queue order.
  std::vector<std::string> checkOutboxFiles() {
    std::map<std::string, std::string> entries;  // file name -> sample id
    // Temporaries caught half-written (and set aside), and the lock files.
    static const std::regex leftover(R"(\d+\.entry(\.[0-9a-f-]+)?\.tmp(\.\d+)?\.bad)");
    for (const auto& f : fs::directory_iterator(dir / "outbox")) {
      std::string name = f.path().filename().string();
      SCOPED_TRACE(name);
      if (name.starts_with(".") || name.ends_with(".tmp") || std::regex_match(name, leftover))
        continue;
      if (!name.ends_with(".entry")) {
        ADD_FAILURE() << "unexpected file";
        continue;
      }
      auto data = base::readFile(f.path().string());
      auto e = data ? outbox::decodeEntry(*data)
                    : base::Result<outbox::Entry>(std::unexpected(data.error()));
      if (!e) {
        ADD_FAILURE() << e.error().message();
        continue;
      }
      EXPECT_EQ(e->Device, "listen");
      EXPECT_EQ(nlohmann::json::parse(e->Body, nullptr, false).value("sample_id", ""), e->SampleID);
      entries[name] = e->SampleID;
    }
    std::vector<std::string> queue;
    for (const auto& [name, id] : entries)
      queue.push_back(id);
    return queue;
  }

  fs::path dir;
  standins::ClinicServer server{{.apiKey = kKey}};
  Ingest ingest{server};
  int port = 0;
  int next = 1;
  std::vector<std::string> written;  // ids whose MLLP write returned, in order
};

// Whether `ids` are in sending order, each once.
bool inSendingOrder(const std::vector<std::string>& ids) {
  for (size_t i = 1; i < ids.size(); i++)
    if (sampleNumber(ids[i - 1]) >= sampleNumber(ids[i])) return false;
  return true;
}

TEST_F(OutboxCrash, KilledAgentLosesNoQueuedResult) {
  {
    standins::AnalyzerServer probe;  // a loopback port free a moment ago
    ASSERT_TRUE(probe.start());
    port = probe.port();
  }
  auto down = standins::failWith(503, R"({"ok":false,"error":"bakım"})");
  down.times = 0;
  server.script("POST", "/api/lab/ingest", down);

  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> killDelay(0, static_cast<int>(kMaxKillDelay.count()));
  std::set<std::string> promised;
  for (int run = 0; run < kRuns && !HasFailure(); run++) {
    SCOPED_TRACE(fmt::format("seed {} run {}", kSeed, run));
    if (run == kHangFrom) {
      server.clearScripts();
      auto silent = standins::hang();
      silent.times = 0;
      server.script("POST", "/api/lab/ingest", silent);
    }
    auto agent = startAgent();
    ASSERT_TRUE(agent->started());
    std::atomic<bool> stop = false;
    auto sender = sendWhileAlive(*agent, stop);
    std::this_thread::sleep_for(std::chrono::milliseconds(killDelay(rng)));
    agent->signal(SIGKILL);
    // Ended by the kill, not on its own (a port it could not bind, say).
    ASSERT_EQ(agent->wait(), 128 + SIGKILL) << agent->err();
    stop = true;
    sender.join();

    for (const auto& id : samplesLogged(agent->lines(), kQueued))
      promised.insert(id);
    if (!fs::exists(dir / "outbox")) continue;  // killed before it opened the outbox
    auto queue = checkOutboxFiles();
    EXPECT_TRUE(inSendingOrder(queue)) << fmt::format("{}", fmt::join(queue, " "));
    std::set<std::string> queued(queue.begin(), queue.end());
    for (const auto& id : promised)
      EXPECT_TRUE(queued.contains(id)) << id << " was queued and is gone\n" << agent->err();
  }
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(ingest.taken().empty());
  EXPECT_FALSE(promised.empty());

  // The server answers again; a fresh agent sends what is queued, and the
  // results that arrive meanwhile queue behind it.
  server.clearScripts();
  server.releaseHangs();
  auto agent = startAgent();
  ASSERT_TRUE(agent->waitForLine("MLLP dinleniyor: ")) << agent->err();
  std::vector<std::string> last;
  {
    standins::MllpSender s;
    ASSERT_TRUE(s.connect("127.0.0.1", port));
    for (int i = 0; i < 5; i++) {
      std::string id = sampleID(next++);
      ASSERT_TRUE(s.sendFrame(standins::resultMessage(id, id)));
      written.push_back(id);
      last.push_back(id);
    }
    // The agent closes once it handled everything sent.
    ASSERT_TRUE(s.finish(kDeadline)) << agent->err();
  }
  ASSERT_TRUE(agent->waitForLine("✅ kuyruk boşaldı")) << agent->err();
  auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!checkOutboxFiles().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(checkOutboxFiles().empty()) << agent->err();
  agent->stop();

  auto taken = ingest.taken();
  EXPECT_TRUE(inSendingOrder(taken)) << fmt::format("{}", fmt::join(taken, " "));
  std::set<std::string> reached(taken.begin(), taken.end());
  for (const auto& id : promised)
    EXPECT_TRUE(reached.contains(id)) << id << " was queued and never reached the server";
  for (const auto& id : last)
    EXPECT_TRUE(reached.contains(id)) << id << " was sent to a running agent and never arrived";
  std::set<std::string> sent(written.begin(), written.end());
  for (const auto& id : taken)
    EXPECT_TRUE(sent.contains(id)) << id << " reached the server but was never sent";
  EXPECT_EQ(ingest.changed(), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvane::e2e
