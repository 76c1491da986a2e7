#include "app/listen_mode.h"

#include <fmt/format.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <limits>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/text.h"
#include "driver/driver.h"
#include "ingest/client.h"
#include "lisclient/tcp.h"
#include "mllp/framer.h"
#include "platform/socket.h"

namespace korvane::app {

namespace {

using namespace std::chrono_literals;

constexpr size_t readChunk = 256 * 1024;

// glibc's initial mmap threshold, kept from moving (see runListen).
constexpr int mmapThreshold = 128 * 1024;

std::string mib(size_t bytes) {
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1 << 20));
}

// The bytes all connections' unfinished messages hold, against one budget.
class PartialBudget {
 public:
  explicit PartialBudget(size_t limit) : limit_(limit) {}
  // Moves a connection's share from `mine` to `now`. When that growth would
  // take the total past the limit it is not made: the connection's whole
  // share is given up (it is closed) and false returned. Only totals that
  // were made are ever seen, so one refused growth never fails another.
  bool update(size_t& mine, size_t now) {
    size_t cur = used_.load();
    for (;;) {
      size_t next = cur - mine + now;
      const bool over = now > mine && next > limit_;
      if (over) next = cur - mine;
      if (used_.compare_exchange_weak(cur, next)) {
        mine = over ? 0 : now;
        return !over;
      }
    }
  }

 private:
  std::atomic<size_t> used_ = 0;
  const size_t limit_;
};

// The connections being read, so that cancellation can end their reads and
// the mode can wait for their threads.
class Connections {
 public:
  Connections(const ListenLimits& limits, ThreadStarter starter)
      : limits_(limits), starter_(std::move(starter)), budget_(limits.PartialBudget) {
    if (!starter_)
      starter_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
  }
  ~Connections() { joinAll(); }

  void start(int fd, const runner::Runner& r) {
    std::unique_lock lock(mu_);
    pruneLocked();
    if (active_ >= limits_.MaxConnections) {
      lock.unlock();
      refuse(fd, fmt::format("en fazla {} bağlantı", limits_.MaxConnections));
      return;
    }
    auto& w = workers_.emplace_back();
    w.fd = fd;
    ++active_;
    if (closing_) platform::shutdownSocket(fd);
    Worker* self = &w;
    try {
      w.thread = starter_([this, self, fd, &r] {
        serve(fd, r);
        std::lock_guard lock(mu_);
        platform::closeSocket(fd);  // under the lock: shutdownAll never sees a reused number
        self->fd = -1;
        --active_;
      });
    } catch (const std::system_error& e) {
      // Out of threads or memory: this connection is refused, the agent
      // and the others go on.
      workers_.pop_back();
      --active_;
      lock.unlock();
      refuse(fd, fmt::format("iş parçacığı başlatılamadı: {}", e.what()));
    }
  }

  // Ends every read now and every later one at once.
  void shutdownAll() {
    std::lock_guard lock(mu_);
    closing_ = true;
    for (auto& w : workers_) {
      if (w.fd >= 0) platform::shutdownSocket(w.fd);
    }
  }

  void joinAll() {
    std::list<Worker> all;
    {
      std::lock_guard lock(mu_);
      all.swap(workers_);
    }
    for (auto& w : all) {
      if (w.thread.joinable()) w.thread.join();
    }
  }

 private:
  struct Worker {
    int fd = -1;
    std::thread thread;
  };

  static void refuse(int fd, const std::string& why) {
    base::logf("bağlantı reddedildi: {}: {}", lisclient::peerAddr(fd), why);
    platform::closeSocket(fd);
  }

  void serve(int fd, const runner::Runner& r) {
    const std::string peer = lisclient::peerAddr(fd);
    base::logf("bağlantı: {}", peer);
    size_t held = 0;
    {
      auto framer = mllp::NewFramer([&r](std::string_view msg) { r.Handle(msg); });
      std::string buf(readChunk, '\0');
      const int idleMs = static_cast<int>(
          std::min<int64_t>(limits_.IdleTimeout.count(), std::numeric_limits<int>::max()));
      for (;;) {
        platform::PollEntry p = platform::pollEntry(fd, POLLIN);
        int ready = platform::pollSockets(&p, 1, idleMs);
        if (ready < 0 && platform::interrupted(platform::socketError())) continue;
        if (ready == 0) {
          base::logf("bağlantı kapatıldı: {}: {} boyunca veri gelmedi", peer,
                     base::durationText(limits_.IdleTimeout));
          break;
        }
        auto n = lisclient::readSome(fd, buf.data(), buf.size());
        if (!n || *n == 0) break;
        framer.Write(std::string_view(buf.data(), *n));
        if (!budget_.update(held, framer.held())) {
          base::logf("bağlantı kapatıldı: {}: yarım mesajlar bellek sınırını aştı ({})", peer,
                     mib(limits_.PartialBudget));
          break;
        }
      }
    }
    budget_.update(held, 0);
  }

  // Joins threads whose connection has ended (their fd is -1 and they only
  // have to return), so a long run does not collect them.
  void pruneLocked() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->fd < 0 && it->thread.joinable()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  const ListenLimits limits_;
  ThreadStarter starter_;
  PartialBudget budget_;
  std::mutex mu_;
  std::list<Worker> workers_;
  size_t active_ = 0;
  bool closing_ = false;
};

}  // namespace

base::Status runListen(const base::Context& ctx, const std::string& addr,
                       const std::string& driverName, std::shared_ptr<const ingest::Client> client,
                       bool dryRun, ListenHooks hooks) {
  const driver::Driver* drv = driver::ByName(driverName);
  if (drv == nullptr) return base::fail(fmt::format("bilinmeyen sürücü: {}", driverName));
  runner::Runner r;
  r.Driver = drv;
  r.Client = std::move(client);
  r.DeviceName = "listen";
  r.DryRun = dryRun;
  r.OnResult = std::move(hooks.OnResult);

  auto ln = lisclient::listenTCP(addr);
  if (!ln) {
    return base::fail(base::Error::WithCause(
        fmt::format("dinlenemedi ({}): {}", addr, ln.error().message()), ln.error()));
  }
  base::logf("MLLP dinleniyor: {} (sürücü={})", addr, driverName);
  // Only now: a listener that could not start leaves the outbox untouched.
  if (hooks.OpenOutbox) r.Outbox = hooks.OpenOutbox();
  if (hooks.OnListening) hooks.OnListening(lisclient::localAddr(ln->fd()));

#if defined(__GLIBC__)
  // Unfinished messages grow to megabytes. glibc's sliding mmap threshold
  // would move such buffers into its per-thread arenas, which keep freed
  // memory resident after the connection ends; with the threshold fixed
  // they get mappings of their own that go back to the system when freed.
  ::mallopt(M_MMAP_THRESHOLD, mmapThreshold);
#endif
  Connections conns(hooks.Limits, std::move(hooks.StartThread));
  {
    auto watcher = ctx.onCancel([&] {
      ln->shutdown();
      conns.shutdownAll();
    });
    while (!ctx.done()) {
      int fd = platform::acceptConnection(ln->fd());
      if (fd >= 0) {
        conns.start(fd, r);
        continue;
      }
      if (ctx.done()) break;
      // Accept errors are passed over; a short pause keeps a persistent one
      // (no descriptors left) from spinning.
      const int err = platform::socketError();
      if (!platform::interrupted(err) && !platform::connectionAborted(err)) ctx.sleepFor(50ms);
    }
  }
  conns.joinAll();
  return base::ok();
}

}  // namespace korvane::app
