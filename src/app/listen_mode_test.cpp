#include "app/listen_mode.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "analyzer/analyzer.h"
#include "base/testing/log_capture.h"
#include "clinic_server/clinic_server.h"
#include "ingest/client.h"
#include "lisclient/tcp.h"

namespace korvane::app {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 20s;

// Listen mode running on a thread, on a port the system picked.
class Listening {
 public:
  Listening(std::shared_ptr<const ingest::Client> client, bool dry) {
    std::promise<std::string> bound;
    auto f = bound.get_future();
    ListenHooks hooks;
    hooks.OnListening = [&bound](const std::string& a) { bound.set_value(a); };
    thread_ = std::thread([this, client, dry, hooks] {
      status = runListen(ctx_, "127.0.0.1:0", "mindray-hematology", client, dry, hooks);
    });
    if (f.wait_for(kWait) == std::future_status::ready) {
      addr = f.get();
      port = std::stoi(addr.substr(addr.rfind(':') + 1));
    }
  }
  ~Listening() { stop(); }
  void stop() {
    ctx_.Cancel();
    if (thread_.joinable()) thread_.join();
  }

  std::string addr;
  int port = 0;
  base::Status status;

 private:
  base::Context ctx_ = base::Context::Background().WithCancel();
  std::thread thread_;
};

std::vector<std::string> sampleIDsOf(const std::vector<std::string>& bodies) {
  std::vector<std::string> ids;
  for (const auto& b : bodies) {
    size_t at = b.find("\"sample_id\":\"");
    if (at == std::string::npos) continue;
    at += 13;
    ids.push_back(b.substr(at, b.find('"', at) - at));
  }
  return ids;
}

class ListenModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = std::make_shared<ingest::Client>(ingest::New(server.baseURL(), "key-1"));
  }
  base::testing::LogCapture log;
  standins::ClinicServer server;
  std::shared_ptr<const ingest::Client> client;
};

TEST_F(ListenModeTest, EachMessageIsHandledOnceHoweverTheStreamIsCut) {
  using standins::MllpSender;
  using standins::resultMessage;
  struct Case {
    const char* name;
    bool dry;
    std::function<base::Status(MllpSender&)> send;
    std::vector<std::string> want;
  } cases[] = {
      {"whole frame",
       false,
       [](MllpSender& s) { return s.sendFrame(resultMessage("W-1", "1")); },
       {"W-1"}},
      {"byte by byte",
       false,
       [](MllpSender& s) { return s.sendByteByByte(resultMessage("B-1", "2")); },
       {"B-1"}},
      {"three frames in one write",
       false,
       [](MllpSender& s) {
         return s.sendFrames(
             {resultMessage("M-1", "3"), resultMessage("M-2", "4"), resultMessage("M-3", "5")});
       },
       {"M-1", "M-2", "M-3"}},
      {"byte by byte, dry run",
       true,
       [](MllpSender& s) { return s.sendByteByByte(resultMessage("D-1", "6")); },
       {"D-1"}},
      {"noise, an order query and an ack around a result",
       false,
       [](MllpSender& s) {
         std::string bytes = "garbage\r\n" + standins::mllpFrame(standins::orderQuery("7", "")) +
                             standins::mllpFrame(resultMessage("N-1", "8")) +
                             standins::mllpFrame(standins::sampleMessage("ack.hl7"));
         return s.send(bytes);
       },
       {"N-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t ingestedBefore = server.ingested().size();
    size_t dryBefore = log.starting("[listen] (dry)").size();
    Listening l(client, c.dry);
    ASSERT_NE(l.port, 0);
    MllpSender s;
    ASSERT_TRUE(s.connect("127.0.0.1", l.port));
    ASSERT_TRUE(c.send(s));
    // The listener closes only after it has read (and handled) everything.
    auto back = s.finish(kWait);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, "");  // nothing is ever written back
    l.stop();
    ASSERT_TRUE(l.status);

    auto ingested = server.ingested();
    std::vector<std::string> posted =
        sampleIDsOf({ingested.begin() + static_cast<long>(ingestedBefore), ingested.end()});
    auto dry = log.starting("[listen] (dry)");
    std::vector<std::string> logged(dry.begin() + static_cast<long>(dryBefore), dry.end());
    if (c.dry) {
      EXPECT_TRUE(posted.empty());
      ASSERT_EQ(logged.size(), c.want.size());
      for (size_t i = 0; i < c.want.size(); i++) {
        EXPECT_TRUE(logged[i].starts_with("[listen] (dry) sample=" + c.want[i] + " param="))
            << logged[i];
      }
    } else {
      EXPECT_EQ(posted, c.want);
      EXPECT_TRUE(logged.empty());
    }
  }
}

TEST_F(ListenModeTest, TwoAnalyzersAreReadAtOnce) {
  Listening l(client, false);
  ASSERT_NE(l.port, 0);
  standins::MllpSender a, b;
  ASSERT_TRUE(a.connect("127.0.0.1", l.port));
  ASSERT_TRUE(b.connect("127.0.0.1", l.port));
  std::string frameA = standins::mllpFrame(standins::resultMessage("A-1", "1"));
  size_t half = frameA.size() / 2;
  ASSERT_TRUE(a.send(frameA.substr(0, half)));
  // b is handled while a's message is still incomplete.
  ASSERT_TRUE(b.sendFrame(standins::resultMessage("B-1", "2")));
  // Logged once the server's reply arrived, i.e. after it stored the body.
  ASSERT_TRUE(log.waitFor("[listen] gönderildi:", 1, kWait));
  EXPECT_EQ(sampleIDsOf(server.ingested()), (std::vector<std::string>{"B-1"}));
  ASSERT_TRUE(a.send(frameA.substr(half)));
  ASSERT_TRUE(a.finish(kWait));
  ASSERT_TRUE(b.finish(kWait));
  EXPECT_EQ(sampleIDsOf(server.ingested()), (std::vector<std::string>{"B-1", "A-1"}));

  auto lines = log.lines();
  EXPECT_EQ(lines.at(0), "MLLP dinleniyor: 127.0.0.1:0 (sürücü=mindray-hematology)");
  EXPECT_EQ(log.starting("bağlantı: 127.0.0.1:").size(), 2u);
  EXPECT_EQ(log.starting("[listen] gönderildi: status=received").size(), 2u);
}

TEST_F(ListenModeTest, CancellationClosesOpenConnections) {
  auto l = std::make_unique<Listening>(client, true);
  ASSERT_NE(l->port, 0);
  standins::MllpSender s;
  ASSERT_TRUE(s.connect("127.0.0.1", l->port));
  ASSERT_TRUE(log.waitFor("bağlantı: ", 1, kWait));
  l->stop();
  EXPECT_TRUE(l->status);
  EXPECT_TRUE(s.finish(kWait));  // the listener closed its side
}

TEST_F(ListenModeTest, StartupFailures) {
  auto busy = lisclient::listenTCP("127.0.0.1:0");
  ASSERT_TRUE(busy);
  std::string busyAddr = lisclient::localAddr(busy->fd());
  struct Case {
    std::string addr, driver, want;
  } cases[] = {
      {"127.0.0.1:0", "nope", "bilinmeyen sürücü: nope"},
      {busyAddr, "mindray-hematology",
       "dinlenemedi (" + busyAddr + "): listen tcp " + busyAddr + ": bind: address already in use"},
      {"6100", "mindray-hematology",
       "dinlenemedi (6100): listen tcp 6100: address 6100: missing port in address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr + " " + c.driver);
    auto st = runListen(base::Context::Background(), c.addr, c.driver, nullptr, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
  }
}

}  // namespace
}  // namespace korvane::app
