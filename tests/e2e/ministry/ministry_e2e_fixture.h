// The agent in live mode against the clinic server stand-in (in this
// process) and the ministry stand-in, in a folder of its own with a
// configuration file; its browsers are pointed at the ministry stand-in and
// run headless. Helpers read the console, the ledgers and the browsers the
// agent left. For tests only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent_process.h"
#include "base/testing/ports.h"
#include "clinic_server/clinic_server.h"
#include "ingest/http.h"

namespace korvane::e2e::ministry {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Waits for whole tours, several browser starts among them.
inline constexpr std::chrono::seconds kTourDeadline{150};

inline const std::string kKey = "e2e-anahtar";
inline constexpr const char* kResultPath = "/api/ministry/agent/result";

// Polls `ok` until it holds (true) or the deadline passed (false).
inline bool eventually(const std::function<bool()>& ok,
                       std::chrono::steady_clock::duration limit = kTourDeadline) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// A local calendar date `days` before today, as "2026-07-13".
inline std::string daysAgoISO(int days) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  t.tm_mday -= days;
  t.tm_hour = 12;
  std::mktime(&t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &t);
  return buf;
}

// A queued prescription for a dog found by its chip (one box of the
// stand-in's stocked drug); the chip is the submission's own.
inline json prescription(const std::string& id, const std::string& chip) {
  return json{{"id", id},
              {"ministry_module", "ilac"},
              {"treatment_date", daysAgoISO(1)},
              {"species", "Köpek"},
              {"animal_lookup_type", "chip"},
              {"animal_lookup_value", chip},
              {"owner_name", "Ayşe Yılmaz"},
              {"items",
               {{{"ministry_name", "Meloksikam"},
                 {"stock_type", "kutu"},
                 {"amount", 1},
                 {"sure_tipi", "gun"},
                 {"sure_degeri", 5},
                 {"kac_gunde_bir", 1},
                 {"uygulama_sikligi", 1}}}}};
}

// The pids of running processes whose command line holds `needle`.
inline std::vector<int> processesWith(const std::string& needle) {
  std::vector<int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmd.find(needle) == std::string::npos) continue;
    // A process that has ended but is not yet reaped is no browser left.
    std::ifstream st(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    out.push_back(std::stoi(name));
  }
  return out;
}

class MinistryE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-ministry-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(clinic_.start().has_value());
    uiPort_ = base::testing::freeLoopbackPort();
  }
  void TearDown() override {
    agent_.reset();
    // The agent's browsers end with it.
    EXPECT_TRUE(eventually([&] { return processesWith(profileDir()).empty(); }, kDeadline));
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }

  // config.json for a run mode: "auto", "assisted" or "dry".
  void writeConfig(const std::string& mode) {
    json cfg{{"server_url", clinic_.baseURL()}, {"api_key", kKey}, {"ui_port", uiPort_}};
    if (mode == "dry") cfg["ministry_dry_run"] = true;
    if (mode == "assisted") cfg["ministry_auto_save"] = false;
    std::ofstream(dir_ / "config.json") << cfg.dump(2);
  }

  // Starts the agent in live mode; `browserArgs` points its browsers at the
  // ministry stand-in.
  AgentProcess& startAgent(const std::string& browserArgs, const std::string& waits = "") {
    AgentOptions o;
    o.workDir = dir_.string();
    o.env = {{"KORVANE_BROWSER_ARGS", browserArgs + " --headless=new"},
             {"KORVANE_MINISTRY_WAITS", waits.empty() ? std::string("settle=100ms") : waits}};
    o.dropEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SESSIONNAME", "KORVANE_UI_RETRY"};
    agent_ = std::make_unique<AgentProcess>(KORVANE_AGENT_BIN, o);
    EXPECT_TRUE(agent_->started());
    return *agent_;
  }

  standins::MinistryDesk& desk() { return clinic_.ministry(); }

  // The agent's ministry profile: every browser of the agent names it.
  std::string profileDir() const { return (dir_ / "ministry-profile").string(); }

  // The result bodies the clinic server accepted.
  std::vector<json> results() {
    std::vector<json> out;
    for (const auto& r : desk().results())
      out.push_back(json::parse(r));
    return out;
  }

  // The console's answer to GET path.
  json console(const std::string& path) {
    auto r = http_->request(base::Context::Background().WithTimeout(10s), "GET",
                            fmt::format("http://127.0.0.1:{}{}", uiPort_, path), {}, "");
    if (!r || r->status != 200) return json();
    return json::parse(r->body, nullptr, false);
  }

  // The result ledger beside the agent's ministry profile (empty when none).
  json resultLedger() {
    std::ifstream in(dir_ / "ministry-profile-pending-results.json");
    if (!in) return json::array();
    return json::parse(in, nullptr, false);
  }
  json dryLedger() {
    std::ifstream in(dir_ / "ministry-profile-dryrun-seen.json");
    if (!in) return json::array();
    return json::parse(in, nullptr, false);
  }

  fs::path dir_;
  standins::ClinicServer clinic_{standins::ClinicServer::Options{.apiKey = kKey}};
  int uiPort_ = 0;
  std::unique_ptr<AgentProcess> agent_;
  std::shared_ptr<ingest::HttpClient> http_ = ingest::newHttpClient();
};

}  // namespace korvane::e2e::ministry
