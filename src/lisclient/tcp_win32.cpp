// Winsock implementation of the instrument transports' TCP helpers. A
// socket is kept as an int like a descriptor elsewhere (Winsock handles fit
// in 32 bits). Error texts are mapped to the words the agent's logs use on
// every platform where one exists.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include "base/win32_text.h"
#include "lisclient/sockaddr_text.h"
#include "lisclient/tcp.h"

namespace korvane::lisclient {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET sock(int fd) {
  return static_cast<SOCKET>(static_cast<unsigned>(fd));
}

std::string errText(int err) {
  switch (err) {
    case WSAECONNREFUSED:
      return "connection refused";
    case WSAECONNRESET:
      return "connection reset by peer";
    case WSAECONNABORTED:
      return "software caused connection abort";
    case WSAETIMEDOUT:
      return "i/o timeout";
    case WSAEADDRINUSE:
      return "address already in use";
    case WSAEADDRNOTAVAIL:
      return "cannot assign requested address";
    case WSAENETUNREACH:
      return "network is unreachable";
    case WSAEHOSTUNREACH:
      return "no route to host";
    case WSAEACCES:
      return "permission denied";
    case WSAENOTCONN:
      return "socket is not connected";
    case WSAESHUTDOWN:
      return "use of closed network connection";
    default: {
      std::string s = base::win32ErrorText(static_cast<unsigned long>(err));
      if (!s.empty() && s.back() == '.') s.pop_back();
      if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
      return s;
    }
  }
}

std::string lastText() {
  return errText(WSAGetLastError());
}

std::string endpoints(int fd) {
  return localAddr(fd) + "->" + peerAddr(fd);
}

void setNonBlocking(int fd, bool on) {
  u_long mode = on ? 1 : 0;
  ioctlsocket(sock(fd), FIONBIO, &mode);
}

int newSocket(int family, int type, int protocol) {
  startup();
  // Not inherited: a browser or installer started later must not keep an
  // analyzer connection open.
  SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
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
  Socket s(newSocket(ai->ai_family, ai->ai_socktype, ai->ai_protocol));
  if (!s.valid()) return base::fail("socket: " + lastText());
  setNonBlocking(s.fd(), true);
  if (::connect(sock(s.fd()), ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return base::fail("connect: " + lastText());
    // Waits in short slices so that cancellation is noticed promptly. A
    // failed connect shows in the exception set.
    for (;;) {
      if (ctx.done()) return base::fail(*ctx.err());
      auto left = deadline - Clock::now();
      if (left <= 0s) return base::fail("i/o timeout");
      auto slice =
          std::chrono::ceil<std::chrono::microseconds>(std::min<Clock::duration>(left, 100ms));
      fd_set w, e;
      FD_ZERO(&w);
      FD_ZERO(&e);
      FD_SET(sock(s.fd()), &w);
      FD_SET(sock(s.fd()), &e);
      timeval tv{0, static_cast<long>(slice.count())};
      int n = ::select(0, nullptr, &w, &e, &tv);
      if (n < 0) return base::fail("connect: " + lastText());
      if (n > 0) break;
    }
    int err = 0;
    int len = sizeof err;
    getsockopt(sock(s.fd()), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (err != 0) return base::fail("connect: " + errText(err));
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
  if (fd_ >= 0) ::closesocket(sock(fd_));
  fd_ = -1;
}

void Socket::shutdown() const {
  if (fd_ >= 0) ::shutdown(sock(fd_), SD_BOTH);
}

base::Result<Socket> dialTCP(const base::Context& ctx, const std::string& addr,
                             std::chrono::milliseconds timeout) {
  startup();
  auto hp = splitHostPort(addr);
  if (!hp) return base::fail(base::Error::Wrap("dial tcp: ", hp.error()));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  AddrList list;
  int rc = getaddrinfo(hp->host.empty() ? nullptr : hp->host.c_str(), hp->port.c_str(), &hints,
                       &list.head);
  if (rc != 0) return base::fail(fmt::format("dial tcp: lookup {}: {}", hp->host, errText(rc)));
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
  startup();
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
  if (rc != 0) return fail(fmt::format("lookup {}: {}", hp->host, errText(rc)));
  std::string last = "no suitable address found";
  for (const addrinfo* ai = list.head; ai != nullptr; ai = ai->ai_next) {
    Socket s(newSocket(ai->ai_family, ai->ai_socktype, ai->ai_protocol));
    if (!s.valid()) {
      last = "socket: " + lastText();
      continue;
    }
    // Here SO_REUSEADDR would let another program take the port over; the
    // exclusive use is what keeps an analyzer's results from reaching it.
    int one = 1, zero = 0;
    setsockopt(sock(s.fd()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&one),
               sizeof one);
    if (ai->ai_family == AF_INET6 && hp->host.empty())
      setsockopt(sock(s.fd()), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<char*>(&zero),
                 sizeof zero);
    if (::bind(sock(s.fd()), ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
      last = "bind: " + lastText();
      continue;
    }
    if (::listen(sock(s.fd()), SOMAXCONN) != 0) {
      last = "listen: " + lastText();
      continue;
    }
    return s;
  }
  return fail(last);
}

void setKeepAlive(int fd, std::chrono::seconds period) {
  tcp_keepalive ka{};
  ka.onoff = 1;
  ka.keepalivetime = static_cast<ULONG>(period.count() * 1000);
  ka.keepaliveinterval = ka.keepalivetime;
  DWORD got = 0;
  WSAIoctl(sock(fd), SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &got, nullptr, nullptr);
}

std::string localAddr(int fd) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  if (getsockname(sock(fd), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
  return sockaddrText(ss);
}

std::string peerAddr(int fd) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  if (getpeername(sock(fd), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
  return sockaddrText(ss);
}

base::Result<size_t> readSome(int fd, char* buf, size_t size) {
  int n = ::recv(sock(fd), buf, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  if (n >= 0) return static_cast<size_t>(n);
  int err = WSAGetLastError();
  return base::fail(fmt::format("read tcp {}: {}", endpoints(fd), errText(err)));
}

// A blocking send bounded by a send time-out: the socket stays blocking, as
// a reader on another thread expects.
base::Status writeAll(int fd, std::string_view data, Clock::time_point deadline) {
  auto fail = [&](const std::string& why) {
    return base::fail(fmt::format("write tcp {}: {}", endpoints(fd), why));
  };
  while (!data.empty()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return fail("i/o timeout");
    DWORD ms = static_cast<DWORD>(std::min<int64_t>(left.count(), INT32_MAX));
    setsockopt(sock(fd), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char*>(&ms), sizeof ms);
    int n =
        ::send(sock(fd), data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 30)), 0);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    return fail(errText(WSAGetLastError()));
  }
  return base::ok();
}

}  // namespace korvane::lisclient
