#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/socket.h"

namespace korvane::platform {

PollEntry pollEntry(int fd, short events) {
  return PollEntry{fd, events, 0};
}

void startSockets() {}

int socketError() {
  return errno;
}

std::string socketErrorText(int err) {
  return std::strerror(err);
}

bool wouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS;
}

bool interrupted(int err) {
  return err == EINTR;
}

bool outOfDescriptors(int err) {
  return err == EMFILE || err == ENFILE;
}

bool connectionAborted(int err) {
  return err == ECONNABORTED;
}

int openStreamSocket(int family, bool nonBlocking) {
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}

void closeSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

bool setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int pollSockets(PollEntry* entries, size_t count, int timeoutMs) {
  return ::poll(entries, count, timeoutMs);
}

int acceptNonBlocking(int listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

int acceptConnection(int listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

void shutdownSocket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
}

base::Result<bool> isListening(int fd) {
  int accepting = 0;
  socklen_t len = sizeof accepting;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0) {
    return base::fail(std::strerror(errno));
  }
  return accepting != 0;
}

void setNoDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int connectSocket(int fd, const sockaddr* addr, size_t len) {
  return ::connect(fd, addr, static_cast<socklen_t>(len));
}

int pendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

long sendSome(int fd, const char* data, size_t size, bool noWait) {
  return ::send(fd, data, size, MSG_NOSIGNAL | (noWait ? MSG_DONTWAIT : 0));
}

long recvSome(int fd, char* data, size_t size) {
  return ::recv(fd, data, size, 0);
}

base::Result<LoopbackListener> listenLoopbackTCP(int port) {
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
  return LoopbackListener{fd, ntohs(addr.sin_port)};
}

base::Result<WakePair> openWakePair() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return base::fail(std::strerror(errno));
  return WakePair{ends[0], ends[1]};
}

void wake(int writeEnd) {
  char b = 1;
  [[maybe_unused]] auto n = ::write(writeEnd, &b, 1);  // a full pipe is awake already
}

void drainWake(int readEnd) {
  char drain[64];
  while (::read(readEnd, drain, sizeof drain) > 0) {
  }
}

void closeWakePair(WakePair& pair) {
  if (pair.readEnd >= 0) ::close(pair.readEnd);
  if (pair.writeEnd >= 0) ::close(pair.writeEnd);
  pair = WakePair{};
}

}  // namespace korvane::platform
