// The agent binary in replay mode: preview, posting, and its failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent_process.h"
#include "base/file.h"
#include "clinic_server/clinic_server.h"
#include "driver/driver.h"
#include "driver/payload_json.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kAgent = KORVANE_AGENT;
const std::string kFixtures = KORVANE_FIXTURES;
const std::string kGolden = KORVANE_GOLDEN;

std::string read(const std::string& path) {
  auto text = base::readFile(path);
  EXPECT_TRUE(text) << path;
  return text ? *text : "";
}

// A fresh working directory per test, removed at the end.
class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The in-process parse must see the agent's time zone.
    setenv("TZ", "Europe/Istanbul", 1);
    tzset();
    dir = fs::temp_directory_path() /
          ("replay-e2e-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  AgentRun agent(std::vector<std::string> args) {
    return runAgent(
        kAgent,
        {.args = std::move(args), .workDir = dir.string(), .env = {{"TZ", "Europe/Istanbul"}}});
  }
  void writeConfig(const std::string& url, const std::string& key) {
    std::ofstream(dir / "config.json")
        << R"({"server_url": ")" << url << R"(", "api_key": ")" << key << R"("})";
  }

  fs::path dir;
};

TEST_F(Replay, PreviewPrintsTheExactPayload) {
  struct Case {
    const char* fixture;
    const char* driver;
    const char* golden;
    const char* logLine;
  } cases[] = {
      {"mindray_hematology.hl7", "mindray-hematology", "mindray_hematology.json",
       "önizleme: sample=S-1042 param=8 görüntü=3"},
      {"mindray_chemistry.hl7", "mindray-chemistry", "mindray_chemistry.json",
       "önizleme: sample=C-2201 param=6 görüntü=0"},
      {"mindray_chemistry.hl7", "auto", "chemistry_auto.json",
       "önizleme: sample=C-2201 param=6 görüntü=0"},
      {"generic.hl7", "generic", "generic.json", "önizleme: sample=G-77 param=6 görüntü=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.driver);
    auto run = agent({"--replay", kFixtures + "/" + c.fixture, "--driver", c.driver, "--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, read(kGolden + "/" + c.golden));
    EXPECT_EQ(modeLines(run.err), (std::vector<std::string>{c.logLine}));
  }
}

TEST_F(Replay, FailuresEndWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--replay", kFixtures + "/generic.hl7", "--driver", "Mindray-Hematology"},
       "bilinmeyen sürücü: Mindray-Hematology"},
      {{"--replay", "/nonexistent/msg.hl7"},
       "replay dosyası okunamadı: open /nonexistent/msg.hl7: no such file or directory"},
      {{"--replay", kFixtures + "/ack.hl7"}, "mesaj bu sürücüyle eşleşmedi (ORU değil?)"},
      {{"--replay", kFixtures + "/order_query.hl7", "--driver", "auto"},
       "mesaj bu sürücüyle eşleşmedi (ORU değil?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto run = agent(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(modeLines(run.err), (std::vector<std::string>{c.line}));
  }
}

TEST_F(Replay, PostsToTheServerWithTheKey) {
  standins::ClinicServer server;
  ASSERT_TRUE(server.start());
  writeConfig(server.baseURL() + "//", "k-123");
  auto run = agent({"--replay", kFixtures + "/mindray_hematology.hl7"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(modeLines(run.err),
            (std::vector<std::string>{
                "gönderildi: status=received request_id=req-1 sample=S-1042 param=8 görüntü=3"}));
  auto reqs = server.requests("/api/lab/ingest");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer k-123");
  // The payload views the message: the text must outlive it.
  const std::string message = read(kFixtures + "/mindray_hematology.hl7");
  auto payload = driver::ByName("mindray-hematology")->Parse(message);
  ASSERT_TRUE(payload && *payload);
  EXPECT_EQ(reqs[0].body, driver::payloadJSON(**payload));
}

TEST_F(Replay, ServerRefusalIsFatal) {
  standins::ClinicServer server;
  ASSERT_TRUE(server.start());
  server.script("POST", "/api/lab/ingest", standins::htmlError(502));
  writeConfig(server.baseURL(), "k-123");
  auto run = agent({"--replay", kFixtures + "/mindray_hematology.hl7"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(modeLines(run.err), (std::vector<std::string>{"gönderim hatası: ingest http 502: "}));
}

TEST_F(Replay, DryRunNeverContactsTheServer) {
  standins::ClinicServer server;
  ASSERT_TRUE(server.start());
  writeConfig(server.baseURL(), "k-123");
  auto run = agent({"--replay", kFixtures + "/mindray_hematology.hl7", "--dry-run"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, read(kGolden + "/mindray_hematology.json"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Replay, ARefusedConfigurationIsNamedBeforeThePreview) {
  struct Case {
    const char* name;
    const char* config;
    std::string refusal;
  } cases[] = {
      {"address without https", R"({"server_url": "lab.example.com", "api_key": "k"})",
       "server_url \"lab.example.com\" kabul edilmedi: adres \"https://\" ile başlamalı "
       "(\"http://\" yalnız bu bilgisayardaki bir sunucu için)"},
      {"console port out of range", R"({"ui_port": 83299, "api_key": "k"})",
       "ui_port 83299 geçersiz: en fazla 65535 olabilir"},
      {"not JSON", "{",
       "json: parse error at line 1, column 2: syntax error while parsing object key - "
       "unexpected end of input; expected string literal"},
      {"number past a double", R"({"ui_port":18599,"x":1e400})",
       "json: number overflow parsing '1e400'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "config.json", std::ios::trunc) << c.config;
    auto run = agent({"--replay", kFixtures + "/mindray_hematology.hl7"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, read(kGolden + "/mindray_hematology.json"));
    EXPECT_EQ(modeLines(run.err),
              (std::vector<std::string>{
                  "config yüklenemedi: " + c.refusal + " — sunucuya gönderilmeyecek",
                  "önizleme: sample=S-1042 param=8 görüntü=3"}));
  }
}

TEST_F(Replay, EarlierModeFlagWins) {
  auto run = agent({"--replay", kFixtures + "/mindray_hematology.hl7", "--ministry-poll"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  // The ministry poll ran (and, without a server or key, ended at once).
  EXPECT_EQ(modeLines(run.err),
            (std::vector<std::string>{
                "sunucu/anahtar gerekli: --ministry-server + --ministry-key ver ya da "
                "config.json'da server_url/api_key olsun"}));
}

TEST_F(Replay, CommandLineErrorsAndHelp) {
  auto bad = agent({"--no-such-flag"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(
      bad.err.rfind("flag provided but not defined: -no-such-flag\nUsage of korvane-agent:\n", 0),
      0u)
      << bad.err;
  auto help = agent({"-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.err.find("  -replay string\n"), std::string::npos);
}

}  // namespace
}  // namespace korvane::e2e
