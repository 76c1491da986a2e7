#include "webui/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

bool setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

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
  ::close(oldest->fd);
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
  int wakeRead = -1, wakeWrite = -1;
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
  std::vector<pollfd> fds;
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
        ::close(it->fd);
        it = conns.erase(it);
        continue;
      }
      if (it->deadline <= now) {
        // Silence between requests just ends; a head left half-sent is
        // answered, so that the client learns why.
        if (!it->buf.empty()) refuseAtOnce(it->fd, 400, "bad request");
        ::close(it->fd);
        it = conns.erase(it);
        continue;
      }
      ++it;
    }
    fds.assign({{listener, POLLIN, 0}, {wakeRead, POLLIN, 0}});
    auto next = now + headTimeout;
    for (const auto& c : conns) {
      fds.push_back({c.fd, POLLIN, 0});
      next = std::min(next, c.deadline);
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(wait.count(), 0)));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (fds[1].revents) {
      char drain[64];
      while (::read(wakeRead, drain, sizeof drain) > 0) {
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Conn& c = conns[i - 2];
      if (!readSome(c.fd, c.buf, readChunk, WireClock::now())) {
        ::close(c.fd);
        c.fd = -1;
      }
    }
    std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
    if (fds[0].revents) {
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        err = EINVAL;
        break;
      }
      accept(conns);
    }
  }
  for (auto& c : conns)
    ::close(c.fd);
  std::unique_lock lock(mu);
  for (auto& c : returned)
    ::close(c.fd);
  returned.clear();
  if (!stopping && err == 0) err = EINVAL;
  bool stopped = stopping;
  stopping = true;  // handlers now close their connections
  idle.wait(lock, [&] { return handling == 0; });
  if (stopped) return base::ok();
  return base::fail(fmt::format("accept: {}", std::strerror(err)));
}

void Server::Impl::accept(std::vector<Conn>& conns) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !conns.empty()) {
      // Out of descriptors: the connection waiting longest gives its own up,
      // else the waiting one would keep the loop spinning.
      dropOldest(conns);
      continue;
    }
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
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
    ::close(c.fd);
    return;
  }
  c.buf.erase(0, headLen);
  {
    std::lock_guard lock(mu);
    if (handling >= MaxRequests) {
      refuseAtOnce(c.fd, 503, "server busy");
      ::close(c.fd);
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
    ::close(connFd);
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
    ::close(c.fd);
    done();
  };
  if (auto refusal = checkRequest(head.method, g)) return refuse(refusal->status, refusal->text);
  if (!head.values("Transfer-Encoding").empty()) return refuse(501, "not implemented");
  auto length = contentLength(head);
  if (length && *length < 0) return refuse(400, "bad request");
  if (length && static_cast<uint64_t>(*length) > MaxBodyBytes) {
    return refuse(413, "request body too large");
  }
  Request in{head.method, head.path, {}, queryValue(head.query, "limit")};
  if (length && !readBody(c, static_cast<size_t>(*length), in.body)) {
    ::close(c.fd);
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
    ::close(c.fd);
  } else {
    c.deadline = WireClock::now() + headTimeout;
    giveBack(std::move(c));
  }
  done();
}

void Server::Impl::giveBack(Conn c) {
  std::lock_guard lock(mu);
  if (stopping) {
    ::close(c.fd);
    return;
  }
  returned.push_back(std::move(c));
  char b = 1;
  [[maybe_unused]] auto n = ::write(wakeWrite, &b, 1);  // a full pipe is awake already
}

void Server::Impl::done() {
  std::lock_guard lock(mu);
  if (--handling == 0) idle.notify_all();
}

Server::Server() : impl_(std::make_unique<Impl>(*this)) {}
Server::~Server() = default;

base::Status Server::Serve(int listenerFd) {
  int accepting = 0;
  socklen_t len = sizeof accepting;
  if (getsockopt(listenerFd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0) {
    int err = errno;
    ::close(listenerFd);
    return base::fail(fmt::format("web UI dinleyicisi geçersiz: {}", std::strerror(err)));
  }
  if (!accepting) {
    ::close(listenerFd);
    return base::fail("web UI dinleyicisi geçersiz: soket dinlemiyor");
  }
  // Head and body leave in one write, but a chunked file does not; accepted
  // connections inherit the option from the listener.
  int on = 1;
  ::setsockopt(listenerFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  int wake[2];
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopping) {
      ::close(listenerFd);
      return base::ok();
    }
    if (!setNonBlocking(listenerFd) || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      int err = errno;
      ::close(listenerFd);
      return base::fail(fmt::format("web UI dinleyicisi: {}", std::strerror(err)));
    }
    impl_->listener = listenerFd;
    impl_->wakeRead = wake[0];
    impl_->wakeWrite = wake[1];
  }
  auto result = impl_->serve();
  std::lock_guard lock(impl_->mu);
  ::close(impl_->listener);
  ::close(impl_->wakeRead);
  ::close(impl_->wakeWrite);
  impl_->listener = impl_->wakeRead = impl_->wakeWrite = -1;
  return result;
}

void Server::Stop() {
  std::lock_guard lock(impl_->mu);
  impl_->stopping = true;
  // Wakes the reception loop: poll reports a shut-down listener at once.
  if (impl_->listener >= 0) ::shutdown(impl_->listener, SHUT_RDWR);
}

base::Result<Listener> ListenLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::fail(fmt::format("socket: {}", std::strerror(errno)));
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto failWith = [&](const char* op) {
    int err = errno;
    ::close(fd);
    return base::fail(fmt::format("{} 127.0.0.1:{}: {}", op, port, std::strerror(err)));
  };
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return failWith("bind");
  if (::listen(fd, SOMAXCONN) != 0) return failWith("listen");
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return failWith("getsockname");
  }
  return Listener{fd, ntohs(addr.sin_port)};
}

}  // namespace korvane::webui
