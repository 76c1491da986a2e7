// Passive discovery: what a captured message records, and real listening on
// the loopback interface (needs capture rights, as the capture tests do).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "base/testing/log_capture.h"
#include "discovery/discovery.h"
#include "discovery/test_util.h"

namespace korvane::discovery {
namespace {

using namespace std::chrono_literals;
using testutil::eventually;

// A clock the test moves by hand.
struct FakeClock {
  base::SystemTime t = base::SystemTime(std::chrono::seconds(1'780'000'000));
  std::function<base::SystemTime()> fn() {
    return [this] { return t; };
  }
};

const Device* find(const std::vector<Device>& ds, const std::string& ip, int port) {
  for (const auto& d : ds) {
    if (d.IP == ip && d.Port == port) return &d;
  }
  return nullptr;
}

TEST(OnCapture, RecordsTheSendingEndpoint) {
  FakeClock clock;
  Manager m(Options{.installed = [] { return true; }, .now = clock.fn()});
  const std::string lis = "10.0.0.9:40000";
  struct Step {
    const char* name;
    const char* source;
    std::string message;
  };
  const Step steps[] = {
      {"framed result", "10.0.0.5:5100", "\x0bMSH|^~\\&| HEMA |LAB|||20260101||ORU^R01 |1\r\x1c\r"},
      {"no MSH-3: the sending application stays", "10.0.0.5:5100",
       "MSH|^~\\&||LAB|||20260101||ORU^R01|2\r"},
      {"empty MSH-9 is recorded as empty", "10.0.0.5:5100", "MSH|^~\\&|HEMA2|LAB|||x|||3\r"},
      {"no MSH| at all", "10.0.0.5:5100", "PID|1||X\r"},
      {"MSH| only inside another segment", "10.0.0.5:5100", "PID|1\rOBX|MSH|x\r"},
      {"endpoint without a port", "10.0.0.6", "MSH|^~\\&|X||||||ORU^R01\r"},
      {"port that is not a number", "10.0.0.7:abc", "MSH|^~\\&|CHEM||||||OUL^R22\r"},
      {"IPv6 endpoint as the capture writes it", "fd00::5:5200", "MSH|^~\\&|V6||||||ORU^R01\r"},
      {"bracketed IPv6 endpoint", "[fd00::6]:5300", "MSH|^~\\&|V6B||||||ORU^R01\r"},
  };
  for (const auto& s : steps) {
    clock.t += 1s;
    m.onCapture(s.source, lis, s.message);
  }
  auto snap = m.Snapshot();
  ASSERT_EQ(snap.Devices.size(), 4u);
  // Most recently seen first.
  EXPECT_EQ(snap.Devices[0].SendingApp, "V6B");
  EXPECT_EQ(snap.Devices[0].IP, "fd00::6");
  EXPECT_EQ(snap.Devices[0].Port, 5300);
  EXPECT_EQ(snap.Devices[1].IP, "fd00::5");
  EXPECT_EQ(snap.Devices[1].Port, 5200);
  const Device* chem = find(snap.Devices, "10.0.0.7", 0);
  ASSERT_NE(chem, nullptr);
  EXPECT_EQ(chem->MsgType, "OUL^R22");
  const Device* hema = find(snap.Devices, "10.0.0.5", 5100);
  ASSERT_NE(hema, nullptr);
  EXPECT_EQ(hema->SendingApp, "HEMA2");
  EXPECT_EQ(hema->MsgType, "");
  EXPECT_EQ(hema->Count, 3);
  EXPECT_EQ(hema->LastSeen, base::SystemTime(std::chrono::seconds(1'780'000'003)));
}

TEST(OnCapture, SendingApplicationKeptWhenMSH3IsEmpty) {
  Manager m(Options{.installed = [] { return true; }});
  m.onCapture("10.0.0.5:5100", "10.0.0.9:1", "MSH|^~\\&|HEMA||||||ORU^R01\r");
  m.onCapture("10.0.0.5:5100", "10.0.0.9:1", "MSH|^~\\&|   ||||||ORU^R01\r");
  auto snap = m.Snapshot();
  ASSERT_EQ(snap.Devices.size(), 1u);
  EXPECT_EQ(snap.Devices[0].SendingApp, "HEMA");
  EXPECT_EQ(snap.Devices[0].Count, 2);
}

TEST(Passive, WithoutTheCaptureLibraryNothingStarts) {
  std::atomic<int> captures{0};
  Manager m(Options{.installed = [] { return false; },
                    .capture =
                        [&](auto&&...) {
                          ++captures;
                          return base::ok();
                        }});
  auto st = m.StartPassive("", 2min);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrNpcapMissing));
  EXPECT_EQ(st.error().message(),
            "npcap kurulu değil — Kurulum sekmesinden veya npcap.com'dan kurun");
  EXPECT_FALSE(m.Snapshot().PassiveActive);
  EXPECT_FALSE(m.Snapshot().NpcapInstalled);
  EXPECT_EQ(captures.load(), 0);
}

TEST(Passive, FailedCaptureEndsTheListenAndAnotherCanStart) {
  std::atomic<int> captures{0};
  Manager m(Options{.installed = [] { return true; },
                    .capture = [&](auto&&...) -> base::Status {
                      ++captures;
                      return base::fail("no such device");
                    }});
  ASSERT_TRUE(m.StartPassive("nope0", 2min));
  ASSERT_TRUE(eventually([&] { return !m.Snapshot().PassiveActive; }));
  EXPECT_FALSE(m.Snapshot().PassiveUntil.has_value());
  ASSERT_TRUE(m.StartPassive("nope0", 2min));
  ASSERT_TRUE(eventually([&] { return captures.load() == 2 && !m.Snapshot().PassiveActive; }));
}

// --- Real listening on "lo" ---

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

sockaddr_in sockaddrOf(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

int portOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

void sendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    off += size_t(n);
  }
}

std::string frame(const std::string& body) {
  return "\x0b" + body + "\x1c\r";
}

TEST(Passive, ListensOnLoopbackOnceAndRecordsEachSender) {
  // The analyzer serves on 127.0.0.2; the LIS connects from 127.0.0.1.
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = sockaddrOf("127.0.0.2", 0);
  ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener.fd, 4), 0);
  const int port = portOf(listener.fd);

  base::testing::LogCapture log;
  auto m = New();
  ASSERT_TRUE(m->StartPassive("lo", 10min));
  auto first = m->Snapshot();
  ASSERT_TRUE(first.PassiveActive);
  ASSERT_TRUE(first.PassiveUntil.has_value());
  ASSERT_TRUE(m->StartPassive("lo", 1min));
  EXPECT_EQ(m->Snapshot().PassiveUntil, first.PassiveUntil);
  ASSERT_TRUE(log.waitForContaining("yakalama: arayüz=lo", 1, testutil::kDeadline));

  Fd lis(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  a = sockaddrOf("127.0.0.2", port);
  ASSERT_EQ(::connect(lis.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  Fd analyzer(::accept(listener.fd, nullptr, nullptr));
  ASSERT_GE(analyzer.fd, 0);
  const int lisPort = portOf(lis.fd);
  sendAll(analyzer.fd, frame("MSH|^~\\&|BC-5000|LAB|||20260101||ORU^R01|1|P|2.3.1\rPID|1"));
  sendAll(lis.fd, frame("MSH|^~\\&|LISAPP||||||ACK^R01|1|P|2.3.1\rMSA|AA|1"));
  sendAll(analyzer.fd, frame("MSH|^~\\&||LAB|||20260101||ORU^R01|2|P|2.3.1\rPID|2"));
  sendAll(analyzer.fd, "no HL7 here\r");

  ASSERT_TRUE(eventually([&] {
    auto s = m->Snapshot();
    const Device* d = find(s.Devices, "127.0.0.2", port);
    return d != nullptr && d->Count == 2 && find(s.Devices, "127.0.0.1", lisPort) != nullptr;
  }));
  auto snap = m->Snapshot();
  const Device* sender = find(snap.Devices, "127.0.0.2", port);
  EXPECT_EQ(sender->SendingApp, "BC-5000");
  EXPECT_EQ(sender->MsgType, "ORU^R01");
  const Device* reply = find(snap.Devices, "127.0.0.1", lisPort);
  EXPECT_EQ(reply->SendingApp, "LISAPP");
  EXPECT_EQ(reply->MsgType, "ACK^R01");
  EXPECT_EQ(reply->Count, 1);

  m->StopPassive();
  ASSERT_TRUE(eventually([&] { return !m->Snapshot().PassiveActive; }));
  EXPECT_FALSE(m->Snapshot().PassiveUntil.has_value());
  EXPECT_EQ(log.containing("yakalama: arayüz=lo").size(), 1u);
  // The findings outlive the listen.
  EXPECT_EQ(m->Snapshot().Devices.size(), 2u);
}

}  // namespace
}  // namespace korvane::discovery
