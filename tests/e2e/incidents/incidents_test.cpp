// Incidents of the built agent in live mode against the clinic stand-in and
// an analyzer stand-in. The agent's incident clock is moved through
// KORVANE_CLOCK_OFFSET_FILE, the server is checked every few milliseconds
// (KORVANE_SERVER_WATCH), and notify-send is a script on PATH that writes
// down every notification it is asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "agent_process.h"
#include "analyzer/analyzer.h"
#include "base/testing/ports.h"
#include "clinic_server/clinic_server.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string kKey = "incidents-e2e-key";

int countStarting(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const auto& l) { return l.starts_with(prefix); }));
}

std::vector<std::string> fileLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

// Polls `pred` until it holds (true) or the one deadline passed (false).
bool waitUntil(const std::function<bool()>& pred) {
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class Incidents : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          fmt::format("incidents-e2e-{}-{}", ::getpid(),
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    // The desktop's notifier as the agent finds it: one line per request.
    const fs::path notifier = dir / "bin" / "notify-send";
    std::ofstream(notifier) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << (dir / "notes").string()
                            << "'\necho >> '" << (dir / "notes").string() << "'\n";
    fs::permissions(notifier, fs::perms::owner_all);
    moveClock("0s");
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(analyzer.start());
    uiPort = base::testing::freeLoopbackPort();
    std::ofstream(dir / "config.json") << fmt::format(
        R"({{"server_url": "{}", "api_key": "{}", "ui_port": {},
             "devices": [{{"name": "Hem", "driver": "mindray-hematology", "ip": "127.0.0.1",
                          "port": {}, "mode": "lis"}}]}})",
        server.baseURL(), kKey, uiPort, analyzer.port());
  }
  void TearDown() override {
    analyzer.stop();
    server.stop();
    if (!HasFailure()) fs::remove_all(dir);
  }

  void moveClock(const std::string& offset) { std::ofstream(dir / "clock") << offset; }

  std::unique_ptr<AgentProcess> startAgent() {
    const char* path = std::getenv("PATH");
    auto a = std::make_unique<AgentProcess>(
        KORVANE_AGENT_BIN,
        AgentOptions{.args = {"--config", (dir / "config.json").string()},
                     .workDir = dir.string(),
                     .env = {{"PATH", (dir / "bin").string() + ":" + (path ? path : "")},
                             {"KORVANE_CLOCK_OFFSET_FILE", (dir / "clock").string()},
                             {"KORVANE_SERVER_WATCH", "20ms"},
                             {"KORVANE_OUTBOX_BACKOFF", "100ms"},
                             {"KORVANE_LIS_RETRY", "100ms"}},
                     .dropEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SESSIONNAME", "KORVANE_UI_RETRY"}});
    return a;
  }

  // "/api/incidents" of the running agent (null when it does not answer).
  json incidents() const {
    httplib::Client c("127.0.0.1", uiPort);
    auto r = c.Get("/api/incidents");
    if (!r || r->status != 200) return nullptr;
    return json::parse(r->body, nullptr, false);
  }
  // Waits until `pred` holds for the incidents; the last answer.
  json waitIncidents(const std::function<bool(const json&)>& pred) const {
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    json last;
    while (std::chrono::steady_clock::now() < until) {
      last = incidents();
      if (last.is_object() && pred(last["incidents"])) return last;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "incidents never matched; last: " << last.dump();
    return last;
  }

  fs::path dir;
  standins::ClinicServer server{{.apiKey = kKey}};
  standins::AnalyzerServer analyzer;
  int uiPort = 0;
};

TEST_F(Incidents, ServerDownSixMinutesWithResultsQueuedIsOneIncidentUntilAPostSucceeds) {
  auto down = standins::failWith(503, R"({"ok":false,"error":"bakım"})");
  down.times = 0;
  server.script("GET", "/api/lab/devices", down);
  server.script("POST", "/api/lab/ingest", down);

  auto agent = startAgent();
  ASSERT_TRUE(agent->waitForLine("[Hem] bağlandı (Mod A LIS istemci)")) << agent->err();
  ASSERT_TRUE(analyzer.waitForConnections(1, kDeadline));
  ASSERT_TRUE(analyzer.sendMessage(standins::resultMessage("INC-1", "C-1")));
  ASSERT_TRUE(agent->waitForLine("[Hem] sonuç kuyruğa alındı (sample=INC-1)")) << agent->err();
  // A failed check has seen the queued result: the cause's clock runs.
  const size_t checks = server.requests("/api/lab/devices").size();
  ASSERT_TRUE(waitUntil([&] { return server.requests("/api/lab/devices").size() >= checks + 2; }));
  EXPECT_TRUE(incidents()["incidents"].empty()) << "opened before its five minutes";

  moveClock("6m");
  json got = waitIncidents([](const json& l) { return !l.empty() && l[0]["repeat_count"] >= 50; });
  ASSERT_EQ(got["incidents"].size(), 1u) << got.dump();
  const json in = got["incidents"][0];
  EXPECT_EQ(in["kind"], "server_unreachable");
  EXPECT_EQ(in["subject"], "sunucu");
  EXPECT_EQ(in["title"], "Sunucuya ulaşılamıyor");
  EXPECT_TRUE(in["closed_at"].is_null());
  EXPECT_EQ(got["open"], 1);
  EXPECT_EQ(countStarting(agent->lines(), "⚠ OLAY açıldı: "), 1) << agent->err();
  EXPECT_EQ(countStarting(agent->lines(), "⚠ OLAY açıldı: Sunucuya ulaşılamıyor — "), 1);
  // The notifier runs on its own; its one request is written soon.
  ASSERT_TRUE(waitUntil([&] { return !fileLines(dir / "notes").empty(); }));
  auto notes = fileLines(dir / "notes");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with(
      "--app-name=korvane Lab Agent|--urgency=critical|--|korvane Lab Agent: Sunucuya "
      "ulaşılamıyor|"))
      << notes[0];

  server.clearScripts();
  got = waitIncidents([](const json& l) { return !l.empty() && !l[0]["closed_at"].is_null(); });
  EXPECT_GE(got["incidents"][0]["duration_sec"].get<int>(), 360);
  EXPECT_EQ(got["open"], 0);
  ASSERT_TRUE(agent->waitForLine("✓ OLAY kapandı: Sunucuya ulaşılamıyor (süre 6m")) << agent->err();
  EXPECT_EQ(countStarting(agent->lines(), "⚠ OLAY açıldı: "), 1);
  EXPECT_EQ(countStarting(agent->lines(), "✓ OLAY kapandı: "), 1);
  EXPECT_EQ(fileLines(dir / "notes").size(), 1u);
}

TEST_F(Incidents, AnalyzerLinkDownStaysOneIncidentAcrossARestartAndClosesWhenItReturns) {
  auto agent = startAgent();
  ASSERT_TRUE(agent->waitForLine("[Hem] bağlandı (Mod A LIS istemci)")) << agent->err();
  analyzer.stop();
  // After the second failed dial the first has surely started the cause's
  // clock; the next one finds the link down for eleven minutes.
  const std::string failed = "[Hem] bağlantı koptu/başarısız: ";
  ASSERT_TRUE(waitUntil([&] { return countStarting(agent->lines(), failed) >= 2; }))
      << agent->err();
  moveClock("11m");
  ASSERT_TRUE(agent->waitForLine("⚠ OLAY açıldı: Cihaz bağlantısı yok: Hem — ")) << agent->err();
  json got = waitIncidents([](const json& l) { return l.size() == 1; });
  EXPECT_EQ(got["incidents"][0]["kind"], "device_link_down");
  ASSERT_TRUE(waitUntil([&] { return !fileLines(dir / "notes").empty(); }));
  const int64_t before = got["incidents"][0]["repeat_count"];
  agent->stop();

  auto again = startAgent();
  ASSERT_TRUE(again->waitForLine(failed)) << again->err();
  got =
      waitIncidents([&](const json& l) { return l.size() == 1 && l[0]["repeat_count"] > before; });
  EXPECT_TRUE(got["incidents"][0]["closed_at"].is_null());
  EXPECT_FALSE(again->has("⚠ OLAY açıldı: ")) << again->err();

  ASSERT_TRUE(analyzer.start());
  ASSERT_TRUE(again->waitForLine("✓ OLAY kapandı: Cihaz bağlantısı yok: Hem (süre 11m"))
      << again->err();
  got = incidents();
  ASSERT_EQ(got["incidents"].size(), 1u);
  EXPECT_FALSE(got["incidents"][0]["closed_at"].is_null());
  EXPECT_EQ(fileLines(dir / "notes").size(), 1u);
}

}  // namespace
}  // namespace korvane::e2e
