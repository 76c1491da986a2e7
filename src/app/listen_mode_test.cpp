#include "app/listen_mode.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <future>
#include <system_error>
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
  Listening(std::shared_ptr<const ingest::Client> client, bool dry, ListenHooks hooks = {}) {
    std::promise<std::string> bound;
    auto f = bound.get_future();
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

TEST_F(ListenModeTest, RefusedConnectionsLeaveTheListenerServing) {
  struct Case {
    const char* name;
    std::function<void(ListenHooks&)> setUp;
    bool holdOne;  // another connection is open while the refused one comes
    std::string why;
  } cases[] = {
      {"no thread can be started",
       [](ListenHooks& h) {
         auto calls = std::make_shared<std::atomic<int>>(0);
         h.StartThread = [calls](std::function<void()> body) {
           if ((*calls)++ == 0) {
             throw std::system_error(
                 std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
           }
           return std::thread(std::move(body));
         };
       },
       false, ": iş parçacığı başlatılamadı: thread: "},
      {"over the cap", [](ListenHooks& h) { h.Limits.MaxConnections = 1; }, true,
       ": en fazla 1 bağlantı"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    ListenHooks hooks;
    c.setUp(hooks);
    Listening l(client, false, hooks);
    ASSERT_NE(l.port, 0);
    auto holder = std::make_unique<standins::MllpSender>();
    if (c.holdOne) {
      ASSERT_TRUE(holder->connect("127.0.0.1", l.port));
      ASSERT_TRUE(log.waitFor("bağlantı: ", 1, kWait));
    }
    standins::MllpSender refused;
    ASSERT_TRUE(refused.connect("127.0.0.1", l.port));
    auto back = refused.finish(kWait);  // closed by the listener
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, "");
    auto lines = log.starting("bağlantı reddedildi: 127.0.0.1:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];

    // The place is free again, and the listener still serves.
    if (c.holdOne) {
      ASSERT_TRUE(holder->finish(kWait));
    }
    holder.reset();
    size_t before = server.ingested().size();
    standins::MllpSender next;
    ASSERT_TRUE(next.connect("127.0.0.1", l.port));
    ASSERT_TRUE(next.sendFrame(standins::resultMessage("R-1", "1")));
    ASSERT_TRUE(next.finish(kWait));
    auto ingested = server.ingested();
    EXPECT_EQ(sampleIDsOf({ingested.begin() + static_cast<long>(before), ingested.end()}),
              std::vector<std::string>{"R-1"});
  }
}

TEST_F(ListenModeTest, AConnectionSilentForTheIdleTimeIsClosed) {
  ListenHooks hooks;
  hooks.Limits.IdleTimeout = 100ms;
  Listening l(client, true, hooks);
  ASSERT_NE(l.port, 0);
  standins::MllpSender s;
  ASSERT_TRUE(s.connect("127.0.0.1", l.port));
  ASSERT_TRUE(s.send("\x0bMSH|"));  // and then nothing
  ASSERT_TRUE(log.waitForContaining("boyunca veri gelmedi", 1, kWait));
  auto lines = log.starting("bağlantı kapatıldı: 127.0.0.1:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(": 100ms boyunca veri gelmedi")) << lines[0];
  EXPECT_TRUE(s.finish(kWait));
}

// A result of about `size` bytes: a real result padded with a note.
std::string bigResult(const std::string& sampleID, size_t size) {
  return standins::resultMessage(sampleID, "1") + "\rNTE|1||" + std::string(size, 'x');
}

// Which of the sockets the peer closed, waiting until one is.
int closedOf(const std::vector<int>& fds) {
  std::vector<pollfd> p;
  for (int fd : fds)
    p.push_back({fd, POLLIN, 0});
  if (::poll(p.data(), p.size(), static_cast<int>(kWait / 1ms)) <= 0) return -1;
  for (size_t i = 0; i < p.size(); i++)
    if (p[i].revents != 0) return static_cast<int>(i);
  return -1;
}

TEST_F(ListenModeTest, UnfinishedMessagesShareOneBudget) {
  ListenHooks hooks;
  hooks.Limits.PartialBudget = 1 << 20;
  Listening l(client, false, hooks);
  ASSERT_NE(l.port, 0);
  // Each fits on its own, the two together do not: whichever grows past
  // the budget is closed, once the message it completed was handled.
  const size_t each = 700 << 10;
  const std::string a1 = bigResult("A-1", 0), a2 = bigResult("A-2", each),
                    b1 = bigResult("B-1", each);
  standins::MllpSender a, b;
  ASSERT_TRUE(a.connect("127.0.0.1", l.port));
  ASSERT_TRUE(b.connect("127.0.0.1", l.port));
  ASSERT_TRUE(a.send(standins::mllpFrame(a1) + "\x0b" + a2));
  ASSERT_TRUE(b.send("\x0b" + b1));
  int closed = closedOf({a.fd(), b.fd()});
  ASSERT_NE(closed, -1);
  ASSERT_TRUE(log.waitForContaining("yarım mesajlar bellek sınırını aştı (1.0 MiB)", 1, kWait));
  auto& survivor = closed == 0 ? b : a;
  ASSERT_TRUE(survivor.send("\x1c\r"));
  ASSERT_TRUE(survivor.finish(kWait));
  // The memory of the closed one is free again.
  standins::MllpSender c;
  ASSERT_TRUE(c.connect("127.0.0.1", l.port));
  ASSERT_TRUE(c.sendFrame(bigResult("C-1", each)));
  ASSERT_TRUE(c.finish(kWait));
  l.stop();

  std::vector<std::string> want = {"A-1", closed == 0 ? "B-1" : "A-2", "C-1"};
  EXPECT_EQ(sampleIDsOf(server.ingested()), want);
  EXPECT_EQ(log.containing("yarım mesajlar bellek sınırını aştı").size(), 1u);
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
    bool opened = false;  // the outbox is left alone by a mode that cannot start
    auto st =
        runListen(base::Context::Background(), c.addr, c.driver, nullptr, true, {.OpenOutbox = [&] {
                    opened = true;
                    return std::shared_ptr<outbox::Outbox>();
                  }});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_FALSE(opened);
  }
}

}  // namespace
}  // namespace korvane::app
