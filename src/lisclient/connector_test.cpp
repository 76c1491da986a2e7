#include "lisclient/connector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "analyzer/analyzer.h"
#include "base/testing/log_capture.h"
#include "clinic_server/clinic_server.h"
#include "ingest/client.h"

namespace korvane::lisclient {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 20s;  // generous, for a loaded machine
const std::string kDeviceTime = "20260315142950";

// The frame with MSH-7 (the responder's own clock) replaced by "TS".
std::string withoutOwnTime(std::string frame) {
  size_t at = 0;
  for (int i = 0; i < 6 && at != std::string::npos; i++)
    at = frame.find('|', at + 1);
  if (at == std::string::npos) return frame;
  size_t end = frame.find('|', at + 1);
  return frame.replace(at + 1, end - at - 1, "TS");
}

// "AR" for an empty answer, else the sample id in ORC-2.
std::string handedOut(const std::string& frame) {
  if (frame.find("\rMSA|AR|") != std::string::npos) return "AR";
  size_t at = frame.find("\rORC|AF|");
  if (at == std::string::npos) return "?" + frame;
  at += 8;
  return frame.substr(at, frame.find('\r', at) - at);
}

class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(analyzer.start());
    client = std::make_shared<ingest::Client>(ingest::New(server.baseURL(), "key-1"));
    auto r = std::make_shared<runner::Runner>();
    r->Driver = driver::ByName("mindray-hematology");
    r->Client = client;
    r->DeviceName = "BC-5000";
    conn = std::make_shared<Connector>();
    conn->Addr = analyzer.addr();
    conn->Responder = r->Driver->orderResponder();
    conn->Runner = r;
    conn->Fetch = [c = client](const base::Context& ctx) { return c->Worklist(ctx); };
    conn->DeviceName = "BC-5000";
    conn->OnConnect = [this] { connects++; };
    conn->OnDisconnect = [this] { disconnects++; };
    conn->OnDown = [this](const std::string& why) {
      std::lock_guard lock(downsMu);
      downs.push_back(why);
    };
    conn->Now = [this] { return start + std::chrono::milliseconds(clockMs.load()); };
  }

  void TearDown() override { stop(); }

  void run() {
    thread = std::thread([this] { result = conn->Run(ctx); });
  }
  void stop() {
    ctx.Cancel();
    if (thread.joinable()) thread.join();
  }
  void advance(std::chrono::milliseconds d) { clockMs += d.count(); }
  std::vector<std::string> downsSoFar() {
    std::lock_guard lock(downsMu);
    return downs;
  }

  // Asks and returns what was handed out ("AR" for nothing).
  std::string ask(const std::string& id) {
    auto answer = analyzer.ask(id, kDeviceTime, kWait);
    EXPECT_TRUE(answer) << "no answer to " << id;
    return answer ? handedOut(*answer) : "none";
  }

  void setThreeOrders() {
    server.setWorklist({{"A-1", "Pamuk", "Ayşe", "Kedi", "dev-1", "", "2026-03-15 09:00:00"},
                        {"B-2", "Karabaş", "Mehmet", "köpek", "dev-2", "", "2026-03-15 09:05:00"},
                        {"C-3", "Boncuk", "Ali", "at", "", "", "2026-03-15 09:10:00"}});
  }

  base::testing::LogCapture log;
  standins::ClinicServer server;
  standins::AnalyzerServer analyzer;
  std::shared_ptr<ingest::Client> client;
  std::shared_ptr<Connector> conn;
  std::atomic<int> connects{0}, disconnects{0};
  std::mutex downsMu;
  std::vector<std::string> downs;  // OnDown's causes, in order
  std::atomic<int64_t> clockMs{0};
  const Connector::Clock::time_point start = Connector::Clock::now();
  base::Context ctx = base::Context::Background().WithCancel();
  std::thread thread;
  base::Status result;
};

TEST_F(ConnectorTest, HandsOutEachOrderOnceWithinAPollSeries) {
  setThreeOrders();
  run();
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));

  auto first = analyzer.ask("q1", kDeviceTime, kWait);
  ASSERT_TRUE(first);
  EXPECT_EQ(withoutOwnTime(*first),
            "MSH|^~\\&|LIS|Quintrel|||TS||ORR^O02|q1|P|2.3.1||||||UNICODE\r"
            "MSA|AA|q1\r"
            "PID|1||A-1^^^^MR||Pamuk^Ayşe\r"
            "PV1|1|Cat\r"
            "ORC|AF|A-1\r"
            "OBR|1||A-1|00001^Automated Count^99MRC||20260315142950||||||||20260315142950\r"
            "OBX|1|IS|01003^Species^99MRC||721||||||F");
  advance(1s);
  EXPECT_EQ(ask("q2"), "B-2");
  advance(1s);
  EXPECT_EQ(ask("q3"), "C-3");
  advance(1s);
  auto empty = analyzer.ask("q4", kDeviceTime, kWait);
  ASSERT_TRUE(empty);
  EXPECT_EQ(withoutOwnTime(*empty),
            "MSH|^~\\&|LIS|Quintrel|||TS||ORR^O02|q4|P|2.3.1||||||UNICODE\rMSA|AR|q4");

  // Whole frames on the wire, nothing else written.
  std::string bytes = analyzer.receivedBytes();
  size_t frames = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] == '\x0b') frames++;
  }
  EXPECT_EQ(frames, 4u);
  EXPECT_EQ(bytes.front(), '\x0b');
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\x1c\r");

  EXPECT_EQ(log.starting("[BC-5000] order verildi"),
            (std::vector<std::string>{"[BC-5000] order verildi: sample=A-1 (poll q1)",
                                      "[BC-5000] order verildi: sample=B-2 (poll q2)",
                                      "[BC-5000] order verildi: sample=C-3 (poll q3)"}));
  // Three seconds of queries stay inside the refresh interval: one fetch.
  EXPECT_EQ(server.requests("/api/lab/worklist").size(), 1u);
}

TEST_F(ConnectorTest, QueriesFetchAgainOnlyAfterTheRefreshInterval) {
  setThreeOrders();
  run();
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));
  // Queries 4 s apart keep one poll series going while the clock passes
  // the 10 s refresh interval.
  std::vector<std::string> got;
  for (int i = 0; i < 3; i++) {
    got.push_back(ask("q" + std::to_string(i)));
    advance(4s);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"A-1", "B-2", "C-3"}));
  EXPECT_EQ(server.requests("/api/lab/worklist").size(), 1u);
  EXPECT_EQ(ask("q3"), "AR");  // at 12 s: starts a fetch
  EXPECT_TRUE(server.waitForRequests("/api/lab/worklist", 2, kWait));
  EXPECT_TRUE(log.starting("[BC-5000] yeni çalışma").empty());
}

TEST_F(ConnectorTest, PauseStartsANewSeriesAndForcesAFetch) {
  setThreeOrders();
  run();
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));
  EXPECT_EQ(ask("q1"), "A-1");
  advance(1s);
  EXPECT_EQ(ask("q2"), "B-2");
  advance(6s);  // 7 s after the first fetch: inside the refresh interval
  EXPECT_EQ(ask("q3"), "A-1");
  EXPECT_TRUE(server.waitForRequests("/api/lab/worklist", 2, kWait));
  EXPECT_EQ(log.starting("[BC-5000] yeni çalışma"),
            (std::vector<std::string>{"[BC-5000] yeni çalışma listesi oturumu (poll boşluğu 6s) "
                                      "→ order'lar yeniden gönderilecek"}));
}

TEST_F(ConnectorTest, GapWithNothingHandedOutKeepsTheSeries) {
  run();  // empty worklist
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));
  EXPECT_EQ(ask("q1"), "AR");
  advance(30s);  // also past the refresh interval
  EXPECT_EQ(ask("q2"), "AR");
  EXPECT_TRUE(server.waitForRequests("/api/lab/worklist", 2, kWait));
  EXPECT_TRUE(log.starting("[BC-5000] yeni çalışma").empty());
}

TEST_F(ConnectorTest, ServeIDsFilterOrders) {
  struct Case {
    std::vector<std::string> serve;
    std::vector<std::string> want;
  } cases[] = {
      {{"dev-1"}, {"A-1", "AR"}},
      {{"", "dev-2"}, {"B-2", "AR"}},  // empty ids are not a wildcard
      {{}, {"A-1", "B-2", "C-3", "AR"}},
      {{""}, {"A-1", "B-2", "C-3", "AR"}},  // nothing left to filter by
  };
  setThreeOrders();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.serve));
    ctx = base::Context::Background().WithCancel();
    conn = std::make_shared<Connector>();
    conn->Addr = analyzer.addr();
    conn->Responder = driver::ByName("mindray-hematology")->orderResponder();
    conn->Fetch = [cl = client](const base::Context& x) { return cl->Worklist(x); };
    conn->DeviceName = "BC-5000";
    conn->ServeIDs = c.serve;
    size_t before = analyzer.connections();
    run();
    ASSERT_TRUE(analyzer.waitForConnections(before + 1, kWait));
    std::vector<std::string> got;
    for (size_t i = 0; i < c.want.size(); i++)
      got.push_back(ask("q" + std::to_string(i)));
    EXPECT_EQ(got, c.want);
    stop();
    ASSERT_TRUE(analyzer.waitForPeerClose(kWait));
  }
}

TEST_F(ConnectorTest, OldestRequestFirstWhateverTheServerOrder) {
  server.setWorklist({{"late", "X", "Y", "", "", "", "2026-03-15 10:00:00"},
                      {"early", "X", "Y", "", "", "", "2026-03-15 08:30:00"},
                      {"late-too", "X", "Y", "", "", "", "2026-03-15 10:00:00"},
                      {"middle", "X", "Y", "", "", "", "2026-03-15 09:15:00"}});
  run();
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));
  std::vector<std::string> got;
  for (int i = 0; i < 5; i++)
    got.push_back(ask("q" + std::to_string(i)));
  EXPECT_EQ(got, (std::vector<std::string>{"early", "middle", "late", "late-too", "AR"}));
}

TEST_F(ConnectorTest, OtherMessagesGoToTheRunner) {
  setThreeOrders();
  run();
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));
  ASSERT_TRUE(analyzer.sendMessage(standins::resultMessage("S-77", "501")));
  // Not order queries: a lower-case type and a QRY. Neither is answered,
  // so the first answer is the one to the real query.
  std::string lower = standins::orderQuery("lc", kDeviceTime);
  lower.replace(lower.find("ORM^O01"), 7, "orm^o01");
  ASSERT_TRUE(analyzer.sendMessage(lower));
  ASSERT_TRUE(analyzer.sendMessage(
      "MSH|^~\\&|BC-5000|Mindray|||20260315142950||QRY^Q02|qry|P|2.3.1\rQRD|1\r"));
  auto answer = analyzer.ask("real", kDeviceTime, kWait);
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("ORR^O02|real|"), std::string::npos);
  // Logged once the server's reply arrived, i.e. after it stored the body.
  ASSERT_TRUE(log.waitFor("[BC-5000] gönderildi:", 1, kWait));
  auto ingested = server.ingested();
  ASSERT_EQ(ingested.size(), 1u);
  EXPECT_NE(ingested[0].find("\"sample_id\":\"S-77\""), std::string::npos);
  EXPECT_EQ(analyzer.received().size(), 1u);
}

TEST_F(ConnectorTest, FailedFirstFetchServesNothingAndKeepsRunning) {
  setThreeOrders();
  server.script("GET", "/api/lab/worklist", standins::failWith(500, R"({"error":"db down"})"));
  run();
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));
  EXPECT_EQ(ask("q1"), "AR");
  EXPECT_EQ(
      log.starting("[BC-5000] worklist çekilemedi"),
      (std::vector<std::string>{"[BC-5000] worklist çekilemedi: worklist http 500: db down"}));
  // The connector keeps asking at the next due fetch.
  advance(11s);
  EXPECT_EQ(ask("q2"), "AR");
  ASSERT_TRUE(server.waitForRequests("/api/lab/worklist", 2, kWait));
}

TEST_F(ConnectorTest, ReconnectsEveryFiveSecondsUntilTheAnalyzerIsBack) {
  setThreeOrders();
  analyzer.stop();  // switched off; its port stays reserved for start()
  run();
  std::string refused = "[BC-5000] bağlantı koptu/başarısız: dial tcp " + analyzer.addr() +
                        ": connect: connection refused — 5sn sonra yeniden";
  ASSERT_TRUE(log.waitFor("[BC-5000] bağlantı koptu", 2, kWait));
  EXPECT_EQ(log.starting("[BC-5000] bağlantı koptu")[0], refused);
  EXPECT_EQ(connects.load(), 0);

  ASSERT_TRUE(analyzer.start());
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));
  EXPECT_EQ(ask("q1"), "A-1");
  EXPECT_EQ(connects.load(), 1);
  EXPECT_TRUE(log.waitFor("[BC-5000] bağlandı (Mod A LIS istemci): " + analyzer.addr(), 1, kWait));
  // Every failed dial was reported with its cause before the next one.
  auto failed = downsSoFar();
  ASSERT_GE(failed.size(), 2u);
  EXPECT_EQ(failed[0], "dial tcp " + analyzer.addr() + ": connect: connection refused");

  // Dropped by the analyzer: an orderly close, then a new connection that
  // continues the same poll series.
  size_t failuresBefore = log.starting("[BC-5000] bağlantı koptu").size();
  analyzer.dropConnection();
  ASSERT_TRUE(analyzer.waitForConnections(2, kWait));
  advance(1s);
  EXPECT_EQ(ask("q2"), "B-2");  // answered: the new session is reading
  EXPECT_EQ(log.starting("[BC-5000] bağlantı koptu").at(failuresBefore),
            "[BC-5000] bağlantı koptu/başarısız: <nil> — 5sn sonra yeniden");
  EXPECT_EQ(disconnects.load(), 1);
  EXPECT_EQ(connects.load(), 2);
  EXPECT_EQ(downsSoFar().at(failuresBefore), "<nil>");
}

TEST_F(ConnectorTest, CancellationWhileConnectedEndsCleanly) {
  run();
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));
  ASSERT_TRUE(log.waitFor("[BC-5000] bağlandı", 1, kWait));
  stop();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(base::ErrCanceled));
  EXPECT_EQ(connects.load(), 1);
  EXPECT_EQ(disconnects.load(), 1);
  EXPECT_TRUE(analyzer.waitForPeerClose(kWait));
  EXPECT_TRUE(log.starting("[BC-5000] bağlantı koptu").empty());
}

TEST_F(ConnectorTest, CancellationWhileWaitingToRedialEndsCleanly) {
  analyzer.stop();
  run();
  ASSERT_TRUE(log.waitFor("[BC-5000] bağlantı koptu", 1, kWait));
  stop();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(base::ErrCanceled));
  EXPECT_EQ(log.starting("[BC-5000] bağlantı koptu").size(), 1u);
  EXPECT_EQ(disconnects.load(), 0);
}

TEST_F(ConnectorTest, CancellationDuringABackgroundFetchJoinsIt) {
  setThreeOrders();
  run();
  ASSERT_TRUE(analyzer.waitForConnections(1, kWait));
  server.script("GET", "/api/lab/worklist", standins::hang());
  advance(11s);
  EXPECT_EQ(ask("q1"), "A-1");  // starts a fetch that hangs
  ASSERT_TRUE(server.waitForRequests("/api/lab/worklist", 2, kWait));
  stop();  // returns only once the fetch has ended
  server.releaseHangs();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(base::ErrCanceled));
  conn.reset();
}

}  // namespace
}  // namespace korvane::lisclient
