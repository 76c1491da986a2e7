#include "lisclient/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "lisclient/sockaddr_text.h"

namespace korvane::lisclient {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// System error texts in the lower-case form the agent's logs use.
std::string errnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string endpoints(int fd) {
  return localAddr(fd) + "->" + peerAddr(fd);
}

bool setNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

struct AddrList {
  addrinfo* head = nullptr;
  ~AddrList() {
    if (head) freeaddrinfo(head);
  }
};

// One connect attempt; on failure returns the "connect: ..." or "i/o
// timeout" part of the error.
base::Result<Socket> connectOne(const base::Context& ctx, const addrinfo* ai,
                                Clock::time_point deadline) {
  Socket s(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
  if (!s.valid()) return base::fail("socket: " + errnoText(errno));
  setNonBlocking(s.fd(), true);
  if (::connect(s.fd(), ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return base::fail("connect: " + errnoText(errno));
    // Waits in short slices so that cancellation is noticed promptly.
    for (;;) {
      if (ctx.done()) return base::fail(*ctx.err());
      auto left = deadline - Clock::now();
      if (left <= 0s) return base::fail("i/o timeout");
      auto slice = std::min<Clock::duration>(left, 100ms);
      pollfd p{s.fd(), POLLOUT, 0};
      int n = ::poll(&p, 1,
                     static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
      if (n < 0 && errno != EINTR) return base::fail("connect: " + errnoText(errno));
      if (n > 0) break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return base::fail("connect: " + errnoText(err));
  }
  setNonBlocking(s.fd(), false);
  return s;
}

}  // namespace

Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Socket::shutdown() const {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

base::Result<Socket> dialTCP(const base::Context& ctx, const std::string& addr,
                             std::chrono::milliseconds timeout) {
  auto hp = splitHostPort(addr);
  if (!hp) return base::fail(base::Error::Wrap("dial tcp: ", hp.error()));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  AddrList list;
  int rc = getaddrinfo(hp->host.empty() ? nullptr : hp->host.c_str(), hp->port.c_str(), &hints,
                       &list.head);
  if (rc != 0)
    return base::fail(fmt::format("dial tcp: lookup {}: {}", hp->host, gai_strerror(rc)));
  const auto deadline = Clock::now() + timeout;
  if (auto err = ctx.err())
    return base::fail(base::Error::Wrap(fmt::format("dial tcp {}: ", addr), *err));
  std::string last = "no suitable address found";
  for (const addrinfo* ai = list.head; ai != nullptr; ai = ai->ai_next) {
    auto s = connectOne(ctx, ai, deadline);
    if (s) return s;
    if (ctx.done())
      return base::fail(base::Error::Wrap(fmt::format("dial tcp {}: ", addr), *ctx.err()));
    last = s.error().message();
    if (Clock::now() >= deadline) break;
  }
  return base::fail(fmt::format("dial tcp {}: {}", addr, last));
}

base::Result<Socket> listenTCP(const std::string& addr) {
  auto fail = [&](const std::string& why) {
    return base::fail(fmt::format("listen tcp {}: {}", addr, why));
  };
  auto hp = splitHostPort(addr);
  if (!hp) return fail(hp.error().message());
  addrinfo hints{};
  hints.ai_family = hp->host.empty() ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  AddrList list;
  int rc = getaddrinfo(hp->host.empty() ? nullptr : hp->host.c_str(), hp->port.c_str(), &hints,
                       &list.head);
  if (rc != 0 && hp->host.empty()) {
    // No IPv6 on this host: the IPv4 wildcard alone.
    hints.ai_family = AF_INET;
    rc = getaddrinfo(nullptr, hp->port.c_str(), &hints, &list.head);
  }
  if (rc != 0) return fail(fmt::format("lookup {}: {}", hp->host, gai_strerror(rc)));
  std::string last = "no suitable address found";
  for (const addrinfo* ai = list.head; ai != nullptr; ai = ai->ai_next) {
    Socket s(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
    if (!s.valid()) {
      last = "socket: " + errnoText(errno);
      continue;
    }
    int one = 1, zero = 0;
    setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ai->ai_family == AF_INET6 && hp->host.empty())
      setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(s.fd(), ai->ai_addr, ai->ai_addrlen) != 0) {
      last = "bind: " + errnoText(errno);
      continue;
    }
    if (::listen(s.fd(), SOMAXCONN) != 0) {
      last = "listen: " + errnoText(errno);
      continue;
    }
    return s;
  }
  return fail(last);
}

void setKeepAlive(int fd, std::chrono::seconds period) {
  int one = 1;
  int secs = static_cast<int>(period.count());
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
}

std::string localAddr(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
  return sockaddrText(ss);
}

std::string peerAddr(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
  return sockaddrText(ss);
}

base::Result<size_t> readSome(int fd, char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    int err = errno;
    return base::fail(fmt::format("read tcp {}: {}", endpoints(fd), errnoText(err)));
  }
}

base::Status writeAll(int fd, std::string_view data, Clock::time_point deadline) {
  auto fail = [&](const std::string& why) {
    return base::fail(fmt::format("write tcp {}: {}", endpoints(fd), why));
  };
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(errnoText(errno));
    auto left = deadline - Clock::now();
    if (left <= 0s) return fail("i/o timeout");
    pollfd p{fd, POLLOUT, 0};
    int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    if (::poll(&p, 1, ms) < 0 && errno != EINTR) return fail(errnoText(errno));
  }
  return base::ok();
}

}  // namespace korvane::lisclient
