// Scans through the target seam: every address tried is on 127.0.0.0/8.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "base/testing/log_capture.h"
#include "discovery/discovery.h"
#include "discovery/test_util.h"

namespace korvane::discovery {
namespace {

using testutil::eventually;
using testutil::loopbackDial;
using testutil::ScanSeam;

// A listening socket on ip:port (0: any free port), closed on destruction.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener(const std::string& ip, int wantPort) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(wantPort));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  Listener(Listener&& o) noexcept : fd(std::exchange(o.fd, -1)), port(o.port) {}
};

std::vector<std::pair<std::string, int>> pairs(const std::vector<Host>& hosts) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& h : hosts)
    out.emplace_back(h.IP, h.Port);
  return out;
}

TEST(Scan, FindsListenersThroughTheSeamSortedByIPText) {
  // Ports p < q; 127.0.0.5 listens on both, 127.0.0.10 on p, 127.0.0.9 on q,
  // 127.0.0.7 on neither.
  std::vector<Listener> listeners;
  int p = 0, q = 0;
  for (int attempt = 0; attempt < 20 && listeners.size() < 4; ++attempt) {
    listeners.clear();
    Listener a("127.0.0.5", 0), b("127.0.0.5", 0);
    p = std::min(a.port, b.port);
    q = std::max(a.port, b.port);
    Listener c("127.0.0.10", p), d("127.0.0.9", q);
    if (a.fd < 0 || b.fd < 0 || c.fd < 0 || d.fd < 0) continue;
    for (Listener* l : {&a, &b, &c, &d})
      listeners.push_back(std::move(*l));
  }
  ASSERT_EQ(listeners.size(), 4u) << "no free ports on the test addresses";

  ScanSeam seam("127.0.0.9,127.0.0.5,10.20.30.40,127.0.0.10,127.0.0.7,192.168.1.1");
  std::mutex mu;
  std::set<std::string> tried;
  Options opts;
  opts.dial = [&](const std::string& ip, int port, std::chrono::milliseconds timeout) {
    {
      std::lock_guard lock(mu);
      tried.insert(ip);
    }
    return loopbackDial(ip, port, timeout);
  };
  base::testing::LogCapture log;
  auto m = New(opts);
  m->StartScan({q, p});
  ASSERT_TRUE(eventually([&] { return !m->Snapshot().Scanning; }));

  auto snap = m->Snapshot();
  EXPECT_EQ(pairs(snap.Hosts),
            (std::vector<std::pair<std::string, int>>{
                {"127.0.0.10", p}, {"127.0.0.5", p}, {"127.0.0.5", q}, {"127.0.0.9", q}}));
  EXPECT_EQ(tried, (std::set<std::string>{"127.0.0.5", "127.0.0.7", "127.0.0.9", "127.0.0.10"}));
  EXPECT_EQ(log.starting("KORVANE_SCAN_TARGETS:"),
            std::vector<std::string>{"KORVANE_SCAN_TARGETS: yalnız 127.0.0.0/8 adresleri taranır, "
                                     "reddedilen hedefler: \"10.20.30.40\", \"192.168.1.1\""});
}

// A dialer whose attempts wait until released, so that a scan stays running
// as long as the test needs.
class GatedDial {
 public:
  Dialer dialer() {
    return [this](const std::string& ip, int port, std::chrono::milliseconds) {
      std::unique_lock lock(mu_);
      calls_.emplace_back(ip, port);
      cv_.notify_all();
      cv_.wait_for(lock, testutil::kDeadline, [&] { return open_; });
      return true;
    };
  }
  void release() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool waitCalls(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, testutil::kDeadline, [&] { return calls_.size() >= n; });
  }
  std::vector<std::pair<std::string, int>> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  std::vector<std::pair<std::string, int>> calls_;
};

TEST(Scan, StartWhileScanningChangesNothing) {
  ScanSeam seam("127.0.0.1");
  GatedDial gate;
  auto m = New(Options{.dial = gate.dialer()});
  m->StartScan({5100});
  ASSERT_TRUE(gate.waitCalls(1));
  EXPECT_TRUE(m->Snapshot().Scanning);
  m->StartScan({6000, 3000});
  gate.release();
  ASSERT_TRUE(eventually([&] { return !m->Snapshot().Scanning; }));
  EXPECT_EQ(gate.calls(), (std::vector<std::pair<std::string, int>>{{"127.0.0.1", 5100}}));
  EXPECT_EQ(pairs(m->Snapshot().Hosts),
            (std::vector<std::pair<std::string, int>>{{"127.0.0.1", 5100}}));

  // The finished scan's hosts stay until the next scan, which starts afresh
  // on the default ports.
  m->StartScan({});
  ASSERT_TRUE(eventually([&] { return !m->Snapshot().Scanning; }));
  EXPECT_EQ(pairs(m->Snapshot().Hosts),
            (std::vector<std::pair<std::string, int>>{
                {"127.0.0.1", 3000}, {"127.0.0.1", 5100}, {"127.0.0.1", 6000}}));
  EXPECT_EQ(gate.calls().size(), 4u);
}

TEST(Scan, AtMost128AttemptsInFlight) {
  std::vector<std::string> targets;
  for (int i = 1; i <= 150; ++i)
    targets.push_back("127.0.1." + std::to_string(i));
  std::mutex mu;
  std::condition_variable cv;
  int inFlight = 0, most = 0, calls = 0;
  bool full = false;
  // Attempts wait until 128 are in flight at once, then all go through.
  Dialer dial = [&](const std::string&, int, std::chrono::milliseconds timeout) {
    EXPECT_EQ(timeout, std::chrono::milliseconds(400));
    std::unique_lock lock(mu);
    ++calls;
    most = std::max(most, ++inFlight);
    if (inFlight == scanWorkers) full = true;
    cv.notify_all();
    cv.wait_for(lock, testutil::kDeadline, [&] { return full; });
    --inFlight;
    return false;
  };
  runScan(base::Context::Background(), targets, {1, 2}, dial,
          [](const std::string&, int) { ADD_FAILURE() << "nothing accepted"; });
  EXPECT_EQ(calls, 300);
  EXPECT_EQ(most, scanWorkers);
}

TEST(Scan, PortListsThatWouldNeverEndAreRefused) {
  ScanSeam seam("127.0.0.1");
  std::atomic<int> dials{0};
  auto m = New(Options{.dial = [&](const std::string&, int, std::chrono::milliseconds) {
    ++dials;
    return false;
  }});
  std::vector<int> seventeen;
  for (int p = 5100; p < 5117; ++p)
    seventeen.push_back(p);
  struct Case {
    const char* name;
    std::vector<int> ports;
    const char* error;
  };
  const Case cases[] = {
      {"past the range", {5100, 70000}, "port 70000 geçersiz: 1-65535 arası olmalı"},
      {"zero", {0}, "port 0 geçersiz: 1-65535 arası olmalı"},
      {"negative", {-5100}, "port -5100 geçersiz: 1-65535 arası olmalı"},
      {"twice", {5100, 6000, 5100}, "port 5100 iki kez verildi"},
      {"too many", seventeen, "en fazla 16 port taranabilir (17 verildi)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = m->StartScan(c.ports);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
    EXPECT_FALSE(m->Snapshot().Scanning);
  }
  EXPECT_EQ(dials.load(), 0);
  seventeen.pop_back();
  ASSERT_TRUE(m->StartScan(seventeen));
  ASSERT_TRUE(eventually([&] { return !m->Snapshot().Scanning; }));
  EXPECT_EQ(dials.load(), 16);
}

TEST(Scan, StopEndsARunningScan) {
  std::string many;
  for (int i = 1; i <= 200; ++i)
    many += (i > 1 ? ",127.0.2." : "127.0.2.") + std::to_string(i);
  ScanSeam seam(many.c_str());
  GatedDial gate;
  auto m = New(Options{.dial = gate.dialer()});
  ASSERT_TRUE(m->StartScan({5100}));
  ASSERT_TRUE(gate.waitCalls(scanWorkers));
  m->StopScan();
  gate.release();
  ASSERT_TRUE(eventually([&] { return !m->Snapshot().Scanning; }));
  // The attempts in flight ended; none of the other 72 targets was tried.
  EXPECT_EQ(gate.calls().size(), static_cast<size_t>(scanWorkers));
  EXPECT_EQ(m->Snapshot().Hosts.size(), static_cast<size_t>(scanWorkers));
  // A later scan runs as usual.
  ASSERT_TRUE(m->StartScan({6000}));
  ASSERT_TRUE(eventually([&] { return !m->Snapshot().Scanning; }));
  EXPECT_EQ(gate.calls().size(), static_cast<size_t>(scanWorkers) + 200);
}

TEST(Scan, EndedContextStartsNoFurtherAttempt) {
  auto ctx = base::Context::Background().WithCancel();
  std::atomic<int> calls{0};
  Dialer dial = [&](const std::string&, int, std::chrono::milliseconds) {
    ++calls;
    ctx.Cancel();
    return false;
  };
  runScan(ctx, {"127.0.0.1", "127.0.0.2"}, std::vector<int>(400, 1), dial,
          [](const std::string&, int) {});
  EXPECT_LE(calls.load(), scanWorkers);
}

}  // namespace
}  // namespace korvane::discovery
