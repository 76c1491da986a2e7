// The built agent in live mode with one LIS analyzer whose device the clinic
// server does not know: the server refuses its results (422). The refused
// results are listed with the server's reason, survive a SIGKILL and a
// restart, are sent again from the console page in headless Chromium once
// the server knows the device, reach it once each in the order they were
// measured and leave the list; one refused later is discarded from the page
// for good, and one is sent again with "--resend".
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent_process.h"
#include "analyzer/analyzer.h"
#include "base/testing/ports.h"
#include "cdp/browser.h"
#include "cdp/page.h"
#include "cdp/test_util.h"
#include "clinic_server/clinic_server.h"
#include "webui/agent_header.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kKey = "results-e2e-key";
const std::string kModel = "Mindray BC-5000";  // the device name the driver posts

// A result of `sample` measured at `hl7Time` (YYYYMMDDHHMMSS, local time).
std::string measuredResult(const std::string& sample, const std::string& hl7Time, int control) {
  std::string msg = standins::resultMessage(sample, std::to_string(control));
  size_t at = msg.find("20260315143005");
  msg.replace(at, 14, hl7Time);
  return msg;
}

std::vector<std::string> samplesOf(const std::vector<std::string>& bodies) {
  std::vector<std::string> out;
  for (const auto& b : bodies)
    out.push_back(json::parse(b, nullptr, false).value("sample_id", ""));
  return out;
}

class RefusedResults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt::format("results-e2e-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(clinic.start());
    clinic.refuseUnknownDevices(true);
    ASSERT_TRUE(analyzer.start());
    uiPort = base::testing::freeLoopbackPort();
    cfgPath = (dir / "config.json").string();
    std::ofstream(cfgPath) << json{{"server_url", clinic.baseURL()},
                                   {"api_key", kKey},
                                   {"ui_port", uiPort},
                                   {"devices",
                                    {{{"name", "X"},
                                      {"driver", "mindray-hematology"},
                                      {"ip", "127.0.0.1"},
                                      {"port", analyzer.port()},
                                      {"mode", "lis"}}}}};
  }
  void TearDown() override {
    page = cdp::Page();
    if (browser) browser->close();
    agent.reset();
    analyzer.stop();
    clinic.stop();
    if (!HasFailure()) fs::remove_all(dir);
    if (!profile.empty()) fs::remove_all(profile);
  }

  AgentOptions options(std::vector<std::string> args) const {
    return {.args = std::move(args),
            .workDir = dir.string(),
            .dropEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SESSIONNAME", "KORVANE_UI_RETRY"}};
  }

  void startAgent() {
    agent = std::make_unique<AgentProcess>(KORVANE_AGENT_BIN, options({"--config", cfgPath}));
    ASSERT_TRUE(agent->waitForLine("yerel web UI: ")) << agent->err();
    ASSERT_TRUE(analyzer.waitForConnections(++connections, kDeadline)) << agent->err();
  }

  json call(const std::string& method, const std::string& path, const std::string& body = "") {
    httplib::Client cli("127.0.0.1", uiPort);
    cli.set_read_timeout(kDeadline);
    httplib::Headers h = {{webui::AgentHeaderName, webui::AgentHeaderValue}};
    auto res = method == "GET" ? cli.Get(path) : cli.Post(path, h, body, "application/json");
    if (!res) {
      ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(res.error());
      return {};
    }
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    return json::parse(res->body, nullptr, false);
  }

  json refused() { return call("GET", "/api/results?state=refused")["refused"]; }

  bool eventually(const std::function<bool()>& pred) {
    auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  void send(const std::string& sample, const std::string& hl7Time) {
    ASSERT_TRUE(analyzer.sendMessage(measuredResult(sample, hl7Time, ++control)));
  }

  void openConsole() {
    profile = cdp::testing::scratchDir("results-e2e");
    auto b =
        cdp::Browser::Launch(cdp::testing::waitCtx(), cdp::testing::testLaunchOptions(profile));
    ASSERT_TRUE(b) << b.error().message();
    browser = std::move(*b);
    auto p = browser->newPage(cdp::testing::waitCtx());
    ASSERT_TRUE(p) << p.error().message();
    page = *p;
    ASSERT_TRUE(page.navigate(cdp::testing::waitCtx(),
                              fmt::format("http://127.0.0.1:{}/#sonuclar", uiPort)));
    // The confirmations are answered yes.
    js("window.confirm = () => true");
  }
  json js(const std::string& expr) {
    auto v = page.evaluate(cdp::testing::waitCtx(), expr, {.awaitPromise = true});
    EXPECT_TRUE(v) << expr << ": " << v.error().message();
    return v ? *v : json();
  }
  void waitJs(const std::string& expr) {
    auto st = page.waitFor(cdp::testing::waitCtx(), expr);
    ASSERT_TRUE(st) << expr << ": " << st.error().message();
  }
  void click(const std::string& selector) {
    auto st = page.click(cdp::testing::waitCtx(), selector);
    ASSERT_TRUE(st) << selector << ": " << st.error().message();
  }
  std::string rowInput(const std::string& id) {
    return fmt::format("#resRefused tr[data-id=\"{}\"] input", id);
  }

  fs::path dir;
  std::string cfgPath;
  int uiPort = 0;
  standins::ClinicServer clinic{{.apiKey = kKey}};
  standins::AnalyzerServer analyzer;
  std::unique_ptr<AgentProcess> agent;
  size_t connections = 0;
  int control = 0;
  std::string profile;
  std::unique_ptr<cdp::Browser> browser;
  cdp::Page page;
};

TEST_F(RefusedResults, KeptAcrossAKillResentOnceInOrderAndDiscardedForGood) {
  startAgent();
  // Measured in another order than sent.
  send("S-C", "20260315100200");
  send("S-A", "20260315100000");
  send("S-B", "20260315100100");
  ASSERT_TRUE(eventually([&] { return refused().size() == 3; })) << agent->err();
  std::map<std::string, std::string> ids;  // sample -> id
  for (const auto& r : refused()) {
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["state"], "refused");
    EXPECT_EQ(r["device"], "X");
    EXPECT_EQ(r["http_status"], 422);
    EXPECT_EQ(r["reason"], "bilinmeyen cihaz: " + kModel);
    ids[r["sample_id"]] = r["id"];
  }
  EXPECT_TRUE(clinic.ingested().empty());

  // Killed and started again: the list is the same.
  agent->signal(SIGKILL);
  agent->wait();
  startAgent();
  json after = refused();
  ASSERT_EQ(after.size(), 3u) << agent->err();
  for (const auto& r : after)
    EXPECT_EQ(ids[r["sample_id"]], r["id"]);
  // The command line lists them too.
  AgentRun listed = runAgent(KORVANE_AGENT_BIN, options({"--config", cfgPath, "--results"}));
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(json::parse(listed.out, nullptr, false)["refused"].size(), 3u) << listed.out;

  // The server learns the device; staff send all three from the page.
  clinic.setDevices({{"dev-1", kModel, "hematology"}});
  openConsole();
  waitJs("document.querySelectorAll('#resRefused tr').length === 3");
  waitJs("document.getElementById('resultCounts').textContent.startsWith('Reddedilen: 3')");
  for (const auto& [sample, id] : ids)
    click(rowInput(id));
  click("#btnResend");
  ASSERT_TRUE(eventually([&] { return clinic.ingested().size() >= 3; })) << agent->err();
  waitJs("document.querySelectorAll('#resRefused tr').length === 0");
  EXPECT_TRUE(refused().empty());
  EXPECT_EQ(samplesOf(clinic.ingested()), (std::vector<std::string>{"S-A", "S-B", "S-C"}));

  // Two more refused: one discarded from the page, one sent with --resend.
  clinic.setDevices({});
  send("S-D", "20260315100300");
  send("S-E", "20260315100400");
  ASSERT_TRUE(eventually([&] { return refused().size() == 2; })) << agent->err();
  std::string discardID, resendID;
  for (const auto& r : refused())
    (r["sample_id"] == "S-D" ? discardID : resendID) = r["id"];
  waitJs("document.querySelectorAll('#resRefused tr').length === 2");
  click(rowInput(discardID));
  click("#btnDiscard");
  waitJs("document.querySelectorAll('#resRefused tr').length === 1");
  EXPECT_TRUE(agent->waitForText("reddedilen sonuç silindi (sample=S-D"));

  clinic.setDevices({{"dev-1", kModel, "hematology"}});
  AgentRun moved =
      runAgent(KORVANE_AGENT_BIN, options({"--config", cfgPath, "--resend", resendID}));
  EXPECT_EQ(moved.exitCode, 0) << moved.err;
  // The running agent holds the send lock and picks it up at its next read.
  ASSERT_TRUE(eventually([&] { return clinic.ingested().size() == 4; })) << agent->err();
  EXPECT_TRUE(refused().empty());

  // Gone for good: not in the folder, never at the server, not back after a
  // restart.
  agent->signal(SIGKILL);
  agent->wait();
  startAgent();
  EXPECT_TRUE(refused().empty());
  size_t files = 0;
  for (const auto& f : fs::directory_iterator(dir / "refused"))
    files += f.path().filename().string().ends_with(".refused");
  EXPECT_EQ(files, 0u);
  EXPECT_EQ(samplesOf(clinic.ingested()), (std::vector<std::string>{"S-A", "S-B", "S-C", "S-E"}));
}

}  // namespace
}  // namespace korvane::e2e
