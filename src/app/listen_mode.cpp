#include "app/listen_mode.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "driver/driver.h"
#include "ingest/client.h"
#include "lisclient/tcp.h"
#include "mllp/framer.h"

namespace korvane::app {

namespace {

using namespace std::chrono_literals;

constexpr size_t readChunk = 256 * 1024;

// The connections being read, so that cancellation can end their reads and
// the mode can wait for their threads.
class Connections {
 public:
  ~Connections() { joinAll(); }

  void start(int fd, const runner::Runner& r) {
    std::lock_guard lock(mu_);
    pruneLocked();
    auto& w = workers_.emplace_back();
    w.fd = fd;
    if (closing_) ::shutdown(fd, SHUT_RDWR);
    Worker* self = &w;
    w.thread = std::thread([this, self, fd, &r] {
      serve(fd, r);
      std::lock_guard lock(mu_);
      ::close(fd);  // under the lock: shutdownAll never sees a reused number
      self->fd = -1;
    });
  }

  // Ends every read now and every later one at once.
  void shutdownAll() {
    std::lock_guard lock(mu_);
    closing_ = true;
    for (auto& w : workers_) {
      if (w.fd >= 0) ::shutdown(w.fd, SHUT_RDWR);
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

  static void serve(int fd, const runner::Runner& r) {
    base::logf("bağlantı: {}", lisclient::peerAddr(fd));
    auto framer = mllp::NewFramer([&r](std::string msg) { r.Handle(msg); });
    std::string buf(readChunk, '\0');
    for (;;) {
      auto n = lisclient::readSome(fd, buf.data(), buf.size());
      if (!n || *n == 0) return;
      framer.Write(std::string_view(buf.data(), *n));
    }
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

  std::mutex mu_;
  std::list<Worker> workers_;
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
  r.Outbox = std::move(hooks.Outbox);
  r.OnResult = std::move(hooks.OnResult);

  auto ln = lisclient::listenTCP(addr);
  if (!ln) {
    return base::fail(base::Error::WithCause(
        fmt::format("dinlenemedi ({}): {}", addr, ln.error().message()), ln.error()));
  }
  base::logf("MLLP dinleniyor: {} (sürücü={})", addr, driverName);
  if (hooks.OnListening) hooks.OnListening(lisclient::localAddr(ln->fd()));

  Connections conns;
  {
    auto watcher = ctx.onCancel([&] {
      ln->shutdown();
      conns.shutdownAll();
    });
    while (!ctx.done()) {
      int fd = ::accept4(ln->fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        conns.start(fd, r);
        continue;
      }
      if (ctx.done()) break;
      // Accept errors are passed over; a short pause keeps a persistent one
      // (no descriptors left) from spinning.
      if (errno != EINTR && errno != ECONNABORTED) ctx.sleepFor(50ms);
    }
  }
  conns.joinAll();
  return base::ok();
}

}  // namespace korvane::app
