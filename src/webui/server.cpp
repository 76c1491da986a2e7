#include "webui/server.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "platform/socket.h"
#include "webui/agent_header.h"
#include "webui/guard.h"
#include "webui/http_head.h"
#include "webui/http_wire.h"
#include "webui/routes.h"

namespace korvane::webui {

namespace {

using namespace std::chrono_literals;

// A head must arrive whole within this time, counted from the connection's
// start or from the end of its previous request.
constexpr auto headTimeout = 5s;
constexpr size_t readChunk = 16 * 1024;

// A connection between requests: waiting for a head, with what it sent.
struct Conn {
  int fd = -1;
  std::string buf;
  WireClock::time_point deadline;
};

using platform::closeSocket;

// The body's announced length: nothing when absent, -1 when unusable.
std::optional<int64_t> contentLength(const RequestHead& head) {
  auto values = head.values("Content-Length");
  if (values.empty()) return std::nullopt;
  int64_t n = -1;
  for (auto v : values) {
    int64_t x = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (ec != std::errc() || p != v.data() + v.size() || v.empty() || x < 0) return -1;
    if (n >= 0 && x != n) return -1;  // differing copies
    n = x;
  }
  return n;
}

// Closes the connection that has waited longest for its head.
void dropOldest(std::vector<Conn>& conns) {
  auto oldest = std::min_element(conns.begin(), conns.end(), [](const Conn& a, const Conn& b) {
    return a.deadline < b.deadline;
  });
  closeSocket(oldest->fd);
  conns.erase(oldest);
}

bool wantsClose(const RequestHead& head) {
  if (head.minorVersion == 0) return true;
  for (auto v : head.values("Connection")) {
    for (auto token : base::split(v, ',')) {
      if (base::equalFoldASCII(base::trimSpace(token), "close")) return true;
    }
  }
  return false;
}

}  // namespace

struct Server::Impl {
  explicit Impl(Server& s) : self(s) {}

  Server& self;
  std::mutex mu;  // guards everything below
  std::condition_variable idle;
  bool stopping = false;
  int listener = -1;  // the listener while serving; shut down by Stop
  platform::WakePair wake;
  std::vector<Conn> returned;  // handed back by handlers, for the next head
  int handling = 0;

  base::Status serve();
  void accept(std::vector<Conn>& conns);
  void onHead(Conn c, size_t headLen);
  void handle(Conn c, RequestHead head);
  bool readBody(Conn& c, size_t length, std::string& body);
  void giveBack(Conn c);
  void done();
};

// The reception loop: accepts connections and reads heads until the
// listener fails or Stop shuts it down.
base::Status Server::Impl::serve() {
  std::vector<Conn> conns;
  std::vector<platform::PollEntry> fds;
  int err = 0;
  for (;;) {
    {
      std::lock_guard lock(mu);
      if (stopping) break;
      for (auto& c : returned)
        conns.push_back(std::move(c));
      returned.clear();
    }
    auto now = WireClock::now();
    // A returned connection may already hold its next head (pipelining).
    for (auto it = conns.begin(); it != conns.end();) {
      size_t len = headLength(it->buf);
      if (len > 0) {
        Conn c = std::move(*it);
        it = conns.erase(it);
        onHead(std::move(c), len);
        continue;
      }
      if (it->buf.size() > maxHeadBytes) {
        refuseAtOnce(it->fd, 431, "request header fields too large");
        closeSocket(it->fd);
        it = conns.erase(it);
        continue;
      }
      if (it->deadline <= now) {
        // Silence between requests just ends; a head left half-sent is
        // answered, so that the client learns why.
        if (!it->buf.empty()) refuseAtOnce(it->fd, 400, "bad request");
        closeSocket(it->fd);
        it = conns.erase(it);
        continue;
      }
      ++it;
    }
    fds.assign({platform::pollEntry(listener, POLLIN), platform::pollEntry(wake.readEnd, POLLIN)});
    auto next = now + headTimeout;
    for (const auto& c : conns) {
      fds.push_back(platform::pollEntry(c.fd, POLLIN));
      next = std::min(next, c.deadline);
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    int n = platform::pollSockets(fds.data(), fds.size(),
                                  static_cast<int>(std::max<int64_t>(wait.count(), 0)));
    if (n < 0) {
      err = platform::socketError();
      if (platform::interrupted(err)) continue;
      break;
    }
    if (fds[1].revents) platform::drainWake(wake.readEnd);
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Conn& c = conns[i - 2];
      if (!readSome(c.fd, c.buf, readChunk, WireClock::now())) {
        closeSocket(c.fd);
        c.fd = -1;
      }
    }
    std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
    if (fds[0].revents) {
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        err = -1;
        break;
      }
      accept(conns);
    }
  }
  for (auto& c : conns)
    closeSocket(c.fd);
  std::unique_lock lock(mu);
  for (auto& c : returned)
    closeSocket(c.fd);
  returned.clear();
  bool stopped = stopping;
  stopping = true;  // handlers now close their connections
  idle.wait(lock, [&] { return handling == 0; });
  if (stopped) return base::ok();
  // A listener that fails shows in poll without an error code of its own.
  return base::fail(
      fmt::format("accept: {}", err > 0 ? platform::socketErrorText(err) : "Invalid argument"));
}

void Server::Impl::accept(std::vector<Conn>& conns) {
  for (;;) {
    int fd = platform::acceptNonBlocking(listener);
    bool outOfFds = fd < 0 && platform::outOfDescriptors(platform::socketError());
    if (outOfFds && !conns.empty()) {
      // Out of descriptors: the connection waiting longest gives its own up,
      // else the waiting one would keep the loop spinning.
      dropOldest(conns);
      continue;
    }
    if (outOfFds) {
      // Every descriptor is with a request being handled: wait for one.
      std::this_thread::sleep_for(10ms);
      return;
    }
    if (fd < 0) return;  // nothing more now; a failed listener shows in poll
    // Full: the connection that has waited longest for its head gives way,
    // so that a flood of slow clients cannot lock the page out.
    if (conns.size() >= MaxConnections) dropOldest(conns);
    conns.push_back(Conn{fd, {}, WireClock::now() + headTimeout});
  }
}

void Server::Impl::onHead(Conn c, size_t headLen) {
  auto head = parseHead(std::string_view(c.buf).substr(0, headLen));
  if (!head) {
    refuseAtOnce(c.fd, head.error().status, head.error().text);
    closeSocket(c.fd);
    return;
  }
  c.buf.erase(0, headLen);
  {
    std::lock_guard lock(mu);
    if (handling >= MaxRequests) {
      refuseAtOnce(c.fd, 503, "server busy");
      closeSocket(c.fd);
      return;
    }
    ++handling;
  }
  auto task = [this, c = std::make_shared<Conn>(std::move(c)),
               h = std::make_shared<RequestHead>(std::move(*head))]() mutable {
    handle(std::move(*c), std::move(*h));
  };
  auto connFd = c.fd;
  try {
    if (self.StartThread) {
      self.StartThread(std::move(task));
    } else {
      std::thread(std::move(task)).detach();
    }
  } catch (const std::system_error& e) {
    base::logf("web UI: istek için iş parçacığı açılamadı: {}", e.what());
    refuseAtOnce(connFd, 503, "server busy");
    closeSocket(connFd);
    done();
  }
}

bool Server::Impl::readBody(Conn& c, size_t length, std::string& body) {
  while (c.buf.size() < length) {
    if (!readSome(c.fd, c.buf, std::min(length - c.buf.size(), size_t{256 * 1024}),
                  WireClock::now() + stallLimit)) {
      return false;
    }
  }
  body.assign(c.buf, 0, length);
  c.buf.erase(0, length);
  return true;
}

void Server::Impl::handle(Conn c, RequestHead head) {
  GuardHeaders g{head.values("Host"), head.values("Origin"), head.values(AgentHeaderName)};
  auto refuse = [&](int status, std::string_view text) {
    // The body, if any, is left unread: the connection ends here.
    writeRefusal(c.fd, status, text);
    closeSocket(c.fd);
    done();
  };
  if (auto refusal = checkRequest(head.method, g)) return refuse(refusal->status, refusal->text);
  if (!head.values("Transfer-Encoding").empty()) return refuse(501, "not implemented");
  auto length = contentLength(head);
  if (length && *length < 0) return refuse(400, "bad request");
  if (length && static_cast<uint64_t>(*length) > MaxBodyBytes) {
    return refuse(413, "request body too large");
  }
  Request in{head.method, head.path, {}, queryValue(head.query, "limit"), std::string(head.query)};
  if (length && !readBody(c, static_cast<size_t>(*length), in.body)) {
    closeSocket(c.fd);
    done();
    return;
  }
  Reply reply;
  try {
    route(self, in, reply);
  } catch (const std::exception&) {
    reply = Reply{};
    plainError(reply, 500, "internal error");
  }
  bool close = wantsClose(head);
  {
    std::lock_guard lock(mu);
    close = close || stopping;
  }
  if (!writeReply(c.fd, reply, head.method == "HEAD", close) || close) {
    closeSocket(c.fd);
  } else {
    c.deadline = WireClock::now() + headTimeout;
    giveBack(std::move(c));
  }
  done();
}

void Server::Impl::giveBack(Conn c) {
  std::lock_guard lock(mu);
  if (stopping) {
    closeSocket(c.fd);
    return;
  }
  returned.push_back(std::move(c));
  platform::wake(wake.writeEnd);
}

void Server::Impl::done() {
  std::lock_guard lock(mu);
  if (--handling == 0) idle.notify_all();
}

Server::Server() : impl_(std::make_unique<Impl>(*this)) {}
Server::~Server() = default;

base::Status Server::Serve(int listenerFd) {
  auto accepting = platform::isListening(listenerFd);
  if (!accepting) {
    closeSocket(listenerFd);
    return base::fail(fmt::format("web UI dinleyicisi geçersiz: {}", accepting.error().message()));
  }
  if (!*accepting) {
    closeSocket(listenerFd);
    return base::fail("web UI dinleyicisi geçersiz: soket dinlemiyor");
  }
  // Head and body leave in one write, but a chunked file does not; accepted
  // connections inherit the option from the listener.
  platform::setNoDelay(listenerFd);
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopping) {
      closeSocket(listenerFd);
      return base::ok();
    }
    if (!platform::setNonBlocking(listenerFd)) {
      int err = platform::socketError();
      closeSocket(listenerFd);
      return base::fail(fmt::format("web UI dinleyicisi: {}", platform::socketErrorText(err)));
    }
    auto wake = platform::openWakePair();
    if (!wake) {
      closeSocket(listenerFd);
      return base::fail(fmt::format("web UI dinleyicisi: {}", wake.error().message()));
    }
    impl_->listener = listenerFd;
    impl_->wake = *wake;
  }
  auto result = impl_->serve();
  std::lock_guard lock(impl_->mu);
  closeSocket(impl_->listener);
  impl_->listener = -1;
  platform::closeWakePair(impl_->wake);
  return result;
}

void Server::Stop() {
  std::lock_guard lock(impl_->mu);
  impl_->stopping = true;
  // Wakes the reception loop: poll reports a shut-down listener at once
  // where the system does so, the wake pair everywhere.
  if (impl_->listener >= 0) {
    platform::shutdownSocket(impl_->listener);
    platform::wake(impl_->wake.writeEnd);
  }
}

base::Result<Listener> ListenLoopback(int port) {
  auto l = platform::listenLoopbackTCP(port);
  if (!l) return base::fail(l.error());
  return Listener{l->fd, l->port};
}

}  // namespace korvane::webui
