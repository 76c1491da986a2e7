#include "app/connect_mode.h"

#include <gtest/gtest.h>

#include <thread>

#include "analyzer/analyzer.h"
#include "base/testing/log_capture.h"
#include "clinic_server/clinic_server.h"
#include "ingest/client.h"

namespace korvane::app {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 20s;

TEST(ConnectMode, StartupFailures) {
  auto client = std::make_shared<ingest::Client>(ingest::New("http://127.0.0.1:1", "key"));
  struct Case {
    std::string driver;
    std::shared_ptr<const ingest::Client> client;
    std::string want;
  } cases[] = {
      {"nope", client, "bilinmeyen sürücü: nope"},
      {"generic-hl7", client, "sürücü \"generic-hl7\" order push (Mod A) desteklemiyor"},
      {"generic", client, "sürücü \"generic\" order push (Mod A) desteklemiyor"},
      {"mindray-hematology", nullptr,
       "Mod A için config'te server_url + api_key gerekli (worklist çekilemez)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    bool opened = false;  // the outbox is left alone by a mode that cannot start
    auto st =
        runConnect(base::Context::Background(), "127.0.0.1:1", c.driver, c.client, false, [&] {
          opened = true;
          return nullptr;
        });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_FALSE(opened);
  }
}

TEST(ConnectMode, AnswersQueriesFromTheWorklistAndPreviewsResultsInADryRun) {
  base::testing::LogCapture log;
  standins::ClinicServer server;
  ASSERT_TRUE(server.start());
  server.setWorklist({{"A-1", "Pamuk", "Ayşe", "kedi", "", "", "2026-03-15 09:00:00"}});
  standins::AnalyzerServer analyzer;
  ASSERT_TRUE(analyzer.start());
  auto client = std::make_shared<ingest::Client>(ingest::New(server.baseURL(), "key-1"));

  auto ctx = base::Context::Background().WithCancel();
  base::Status st = base::fail("not run");
  std::thread t([&] { st = runConnect(ctx, analyzer.addr(), "mindray-chemistry", client, true); });
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));
  auto answer = analyzer.ask("41", "20260315142950", kWait);
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("\rORC|AF|A-1\r"), std::string::npos) << *answer;
  ASSERT_TRUE(analyzer.sendMessage(standins::resultMessage("S-9", "42")));
  EXPECT_TRUE(log.waitFor("[connect] (dry) sample=S-9 ", 1, kWait));
  ctx.Cancel();
  t.join();
  EXPECT_TRUE(st);
  EXPECT_TRUE(server.ingested().empty());
  EXPECT_EQ(log.lines().at(0),
            "Mod A (LIS istemci) bağlanıyor: " + analyzer.addr() + " (sürücü=mindray-chemistry)");
  EXPECT_EQ(log.starting("[connect] order verildi"),
            (std::vector<std::string>{"[connect] order verildi: sample=A-1 (poll 41)"}));
}

}  // namespace
}  // namespace korvane::app
