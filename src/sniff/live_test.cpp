// Real capture on the loopback interface. These tests need capture rights
// (root in CI); without them they fail, they do not skip.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "base/testing/log_capture.h"
#include "sniff/sniff.h"

namespace korvane::sniff {
namespace {

using namespace std::chrono_literals;

// One generous deadline for everything the tests wait for.
constexpr auto kDeadline = 30s;

std::string frameOf(const std::string& body) {
  return "\x0b" + body + "\x1c\r";
}

// Long texts are compared by their start and length, so that a failure
// prints something readable.
std::string brief(const std::string& s) {
  if (s.size() <= 200) return s;
  return s.substr(0, 40) + fmt::format("...({} bytes)", s.size());
}

// Collects texts from the capture thread.
class Inbox {
 public:
  void put(std::string s) {
    std::lock_guard g(mu_);
    items_.push_back(std::move(s));
    cv_.notify_all();
  }
  // Waits until an item contains `needle`; returns everything received.
  std::vector<std::string> waitFor(const std::string& needle) {
    std::unique_lock g(mu_);
    cv_.wait_for(g, kDeadline, [&] {
      return std::any_of(items_.begin(), items_.end(),
                         [&](const std::string& s) { return s.find(needle) != s.npos; });
    });
    return items_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> items_;
};

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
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

// A listening socket on ip:port (port 0: any free port).
Fd listenOn(const std::string& ip, int port) {
  Fd s(::socket(AF_INET, SOCK_STREAM, 0));
  int one = 1;
  setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = sockaddrOf(ip, port);
  if (::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.fd, 8) != 0) {
    return Fd();
  }
  return s;
}

int portOf(const Fd& s) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// A connected pair over loopback; the analyzer is the server side. Both
// ends read and discard what they receive, as real peers do: unread data
// would stop the sender's window and never reach the wire.
struct Link {
  Fd analyzer;
  Fd lis;
  std::vector<std::thread> drains;
  ~Link() {
    ::shutdown(analyzer.fd, SHUT_RDWR);
    ::shutdown(lis.fd, SHUT_RDWR);
    for (auto& t : drains)
      t.join();
  }
};

std::unique_ptr<Link> connectTo(const Fd& listener, const std::string& ip, int port) {
  auto l = std::make_unique<Link>();
  l->lis = Fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a = sockaddrOf(ip, port);
  EXPECT_EQ(::connect(l->lis.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  l->analyzer = Fd(::accept(listener.fd, nullptr, nullptr));
  int one = 1;
  for (int fd : {l->analyzer.fd, l->lis.fd}) {
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    l->drains.emplace_back([fd] {
      char buf[65536];
      while (::recv(fd, buf, sizeof buf, 0) > 0) {
      }
    });
  }
  return l;
}

void sendAll(const Fd& s, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(s.fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    off += size_t(n);
  }
}

// Two listeners on one port, on 127.0.0.1 and 127.0.0.2.
std::pair<Fd, Fd> listenTwice(int& port) {
  for (int i = 0; i < 20; i++) {
    Fd a = listenOn("127.0.0.1", 0);
    port = portOf(a);
    Fd b = listenOn("127.0.0.2", port);
    if (a.fd >= 0 && b.fd >= 0) return {std::move(a), std::move(b)};
  }
  ADD_FAILURE() << "no port free on both addresses";
  return {Fd(), Fd()};
}

// Runs Run or Capture on its own thread and stops it on destruction.
class Running {
 public:
  template <typename F>
  explicit Running(F f) : ctx_(base::Context::Background().WithCancel()) {
    done_ = std::async(std::launch::async, [f, ctx = ctx_] { return f(ctx); });
  }
  ~Running() {
    if (done_.valid()) stop();
  }
  base::Status stop() {
    ctx_.Cancel();
    if (done_.wait_for(kDeadline) != std::future_status::ready) {
      ADD_FAILURE() << "capture did not end after cancellation";
      std::abort();  // the thread would outlive what it uses
    }
    return done_.get();
  }
  // The result when the capture ended on its own.
  base::Status result() {
    EXPECT_EQ(done_.wait_for(kDeadline), std::future_status::ready);
    return done_.get();
  }

 private:
  base::Context ctx_;
  std::future<base::Status> done_;
};

TEST(Live, InstalledAndListSeeLoopback) {
  ASSERT_TRUE(Installed()) << "the capture library must be present on this machine";
  EXPECT_TRUE(Installed());
  auto ifaces = List();
  ASSERT_TRUE(ifaces) << ifaces.error().message();
  auto lo =
      std::find_if(ifaces->begin(), ifaces->end(), [](const Iface& i) { return i.Name == "lo"; });
  ASSERT_NE(lo, ifaces->end());
  EXPECT_NE(std::find(lo->IPs.begin(), lo->IPs.end(), "127.0.0.1"), lo->IPs.end());
}

TEST(Live, TapReadsAnalyzerResultsOnceAndNotTheReplies) {
  Fd listener = listenOn("127.0.0.1", 0);
  int port = portOf(listener);
  Inbox got;
  base::testing::LogCapture log;
  Running run([&](base::Context ctx) {
    return sniff::Run(ctx, "lo", {Tap{"hema", "127.0.0.1", port, [&](std::string_view m) {
                                        got.put(brief("hema:" + std::string(m)));
                                      }}});
  });
  log.waitForContaining(fmt::format("pasif sniff: arayüz=lo filtre=\"tcp port {}\"", port), 1,
                        kDeadline);

  auto l = connectTo(listener, "127.0.0.1", port);
  std::string big = "MSH|^~\\&|BIG\rOBX|1|ED|IMG||" + std::string(300000, 'Q');
  sendAll(l->analyzer, frameOf("MSH|^~\\&|ONE"));
  sendAll(l->lis, frameOf("MSH|^~\\&|ACK1"));
  // One message in pieces, several frames in one write.
  std::string two = frameOf("MSH|^~\\&|TWO\rOBX|1|NM|WBC||7.1");
  sendAll(l->analyzer, two.substr(0, 9));
  std::this_thread::sleep_for(20ms);  // let the pieces travel as separate segments
  sendAll(l->analyzer, two.substr(9) + frameOf(big));
  sendAll(l->lis, frameOf("MSH|^~\\&|ACK2"));
  sendAll(l->analyzer, frameOf("MSH|^~\\&|LAST"));

  auto msgs = got.waitFor("LAST");
  EXPECT_EQ(msgs,
            (std::vector<std::string>{"hema:MSH|^~\\&|ONE", "hema:MSH|^~\\&|TWO\rOBX|1|NM|WBC||7.1",
                                      brief("hema:" + big), "hema:MSH|^~\\&|LAST"}));
  EXPECT_TRUE(run.stop());
}

TEST(Live, TapsOnOnePortAreToldApartByAddress) {
  int port = 0;
  auto [l1, l2] = listenTwice(port);
  ASSERT_GE(l2.fd, 0);
  Inbox got;
  base::testing::LogCapture log;
  auto put = [&](std::string name) {
    return [&got, name](std::string_view m) { got.put(name + ":" + std::string(m)); };
  };
  Running run([&](base::Context ctx) {
    return sniff::Run(
        ctx, "lo",
        {Tap{"first", "127.0.0.1", port, put("first")},
         Tap{"second", "127.0.0.2", port, put("second")}, Tap{"any", "", port, put("any")}});
  });
  // Both taps share one filter part.
  log.waitForContaining(fmt::format("pasif sniff: arayüz=lo filtre=\"tcp port {}\"", port), 1,
                        kDeadline);

  auto a = connectTo(l1, "127.0.0.1", port);
  auto b = connectTo(l2, "127.0.0.2", port);
  sendAll(b->analyzer, frameOf("MSH|^~\\&|FROM2"));
  got.waitFor("FROM2");
  sendAll(a->analyzer, frameOf("MSH|^~\\&|FROM1"));
  auto msgs = got.waitFor("FROM1");
  EXPECT_EQ(msgs, (std::vector<std::string>{"second:MSH|^~\\&|FROM2", "first:MSH|^~\\&|FROM1"}));
}

TEST(Live, TapWithoutAddressReadsAnyAnalyzerOnItsPort) {
  int port = 0;
  auto [l1, l2] = listenTwice(port);
  ASSERT_GE(l2.fd, 0);
  Inbox got;
  base::testing::LogCapture log;
  Running run([&](base::Context ctx) {
    return sniff::Run(ctx, "lo",
                      {Tap{"any", "", port, [&](std::string_view m) { got.put(std::string(m)); }}});
  });
  log.waitForContaining("pasif sniff: arayüz=lo", 1, kDeadline);
  auto a = connectTo(l1, "127.0.0.1", port);
  auto b = connectTo(l2, "127.0.0.2", port);
  sendAll(b->analyzer, frameOf("MSH|^~\\&|B"));
  got.waitFor("|B");
  sendAll(a->analyzer, frameOf("MSH|^~\\&|A"));
  EXPECT_EQ(got.waitFor("|A"), (std::vector<std::string>{"MSH|^~\\&|B", "MSH|^~\\&|A"}));
}

struct CaptureCase {
  const char* name;
  bool allPorts;
};

TEST(Live, CaptureReadsBothDirectionsWithEndpoints) {
  for (CaptureCase c : {CaptureCase{"port list", false}, CaptureCase{"all ports", true}}) {
    SCOPED_TRACE(c.name);
    Fd listener = listenOn("127.0.0.2", 0);
    int port = portOf(listener);
    Fd other = listenOn("127.0.0.1", 0);  // a port not in the list
    int otherPort = portOf(other);
    Inbox got;
    base::testing::LogCapture log;
    std::vector<int> ports = c.allPorts ? std::vector<int>{} : std::vector<int>{port, port};
    Running run([&](base::Context ctx) {
      return Capture(ctx, "lo", ports,
                     [&](const std::string& src, const std::string& dst, std::string_view m) {
                       got.put(src + " " + dst + " " + std::string(m));
                     });
    });
    if (c.allPorts) {
      log.waitForContaining(
          "yakalama: arayüz=lo — TÜM TCP portları (keşif modu, yalnız HL7/MLLP mesajları)", 1,
          kDeadline);
    } else {
      log.waitForContaining(fmt::format("yakalama: arayüz=lo filtre=\"tcp port {}\"", port), 1,
                            kDeadline);
    }

    auto l = connectTo(listener, "127.0.0.2", port);
    auto o = connectTo(other, "127.0.0.1", otherPort);
    sockaddr_in me{};
    socklen_t n = sizeof me;
    getsockname(l->lis.fd, reinterpret_cast<sockaddr*>(&me), &n);
    std::string lisEnd = fmt::format("127.0.0.1:{}", ntohs(me.sin_port));
    std::string analyzerEnd = fmt::format("127.0.0.2:{}", port);
    getsockname(o->lis.fd, reinterpret_cast<sockaddr*>(&me), &n);

    sendAll(o->analyzer, frameOf("MSH|^~\\&|OTHER"));
    sendAll(l->analyzer, frameOf("MSH|^~\\&|ORU"));
    got.waitFor("ORU");
    sendAll(l->lis, frameOf("MSH|^~\\&|ACK"));
    auto msgs = got.waitFor("|ACK");
    std::vector<std::string> mine;
    for (auto& m : msgs) {
      if (m.find(analyzerEnd) != m.npos || m.find("OTHER") != m.npos) mine.push_back(m);
    }
    std::vector<std::string> want = {analyzerEnd + " " + lisEnd + " MSH|^~\\&|ORU",
                                     lisEnd + " " + analyzerEnd + " MSH|^~\\&|ACK"};
    if (c.allPorts) {
      want.insert(want.begin(), fmt::format("127.0.0.1:{} 127.0.0.1:{} MSH|^~\\&|OTHER", otherPort,
                                            ntohs(me.sin_port)));
    }
    EXPECT_EQ(mine, want);
    EXPECT_TRUE(run.stop());
  }
}

TEST(Live, CancellationEndsPromptlyWithoutError) {
  for (bool capture : {false, true}) {
    SCOPED_TRACE(capture ? "Capture" : "Run");
    base::testing::LogCapture log;
    Running run([capture](base::Context ctx) {
      if (capture) return Capture(ctx, "lo", {5999}, [](auto&, auto&, std::string_view) {});
      return sniff::Run(ctx, "lo", {Tap{"t", "", 5999, [](std::string_view) {}}});
    });
    log.waitForContaining("arayüz=lo", 1, kDeadline);
    // No traffic on the port: the loop is waiting in a read.
    auto st = run.stop();
    EXPECT_TRUE(st) << st.error().message();
  }
  // Already cancelled before it starts.
  auto ctx = base::Context::Background().WithCancel();
  ctx.Cancel();
  EXPECT_TRUE(sniff::Run(ctx, "lo", {Tap{"t", "", 5999, [](std::string_view) {}}}));
}

TEST(Live, OpeningAndFilterErrorsAreReturned) {
  auto ctx = base::Context::Background().WithCancel();
  auto noSuch = sniff::Run(ctx, "korvane-no-such0", {Tap{"t", "", 5100, [](std::string_view) {}}});
  ASSERT_FALSE(noSuch);
  EXPECT_NE(noSuch.error().message().find("korvane-no-such0"), std::string::npos)
      << noSuch.error().message();
  auto badPort = Capture(ctx, "lo", {70000}, [](auto&, auto&, std::string_view) {});
  ASSERT_FALSE(badPort);
  EXPECT_NE(badPort.error().message().find("70000"), std::string::npos)
      << badPort.error().message();
}

}  // namespace
}  // namespace korvane::sniff
