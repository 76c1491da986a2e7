// Winsock implementation of the socket layer. Sockets are made without
// handle inheritance, so that a browser or an installer started later never
// holds a console connection open.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "base/win32_text.h"
#include "platform/socket.h"

namespace korvane::platform {

namespace {

SOCKET sock(int fd) {
  return static_cast<SOCKET>(static_cast<unsigned>(fd));
}

int fdOf(SOCKET s) {
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

int newSocket(int family) {
  startSockets();
  return fdOf(WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                         WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

void notInherited(int fd) {
  SetHandleInformation(reinterpret_cast<HANDLE>(sock(fd)), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

PollEntry pollEntry(int fd, short events) {
  return PollEntry{sock(fd), events, 0};
}

void startSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

int socketError() {
  return WSAGetLastError();
}

std::string socketErrorText(int err) {
  // The words the agent's logs use on every platform, where one exists.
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
    case WSAEACCES:
      return "permission denied";
    case WSAENOTSOCK:
      return "socket operation on non-socket";
    case WSAEINVAL:
      return "invalid argument";
    default:
      break;
  }
  std::string s = base::win32ErrorText(static_cast<unsigned long>(err));
  while (!s.empty() && (s.back() == '.' || s.back() == ' '))
    s.pop_back();
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  if (s.empty()) s = fmt::format("winsock error {}", err);
  return s;
}

bool wouldBlock(int err) {
  return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS;
}

bool interrupted(int err) {
  return err == WSAEINTR;
}

bool outOfDescriptors(int err) {
  return err == WSAEMFILE || err == WSAENOBUFS;
}

bool connectionAborted(int err) {
  return err == WSAECONNABORTED || err == WSAECONNRESET;
}

int openStreamSocket(int family, bool nonBlocking) {
  int fd = newSocket(family);
  if (fd >= 0 && nonBlocking && !setNonBlocking(fd)) {
    int err = WSAGetLastError();
    closeSocket(fd);
    WSASetLastError(err);
    return -1;
  }
  return fd;
}

void closeSocket(int fd) {
  if (fd >= 0) ::closesocket(sock(fd));
}

bool setNonBlocking(int fd) {
  u_long on = 1;
  return ioctlsocket(sock(fd), FIONBIO, &on) == 0;
}

int pollSockets(PollEntry* entries, size_t count, int timeoutMs) {
  startSockets();
  return WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}

int acceptNonBlocking(int listener) {
  int fd = fdOf(::accept(sock(listener), nullptr, nullptr));
  if (fd < 0) return -1;
  notInherited(fd);
  if (!setNonBlocking(fd)) {
    int err = WSAGetLastError();
    closeSocket(fd);
    WSASetLastError(err);
    return -1;
  }
  return fd;
}

int acceptConnection(int listener) {
  int fd = fdOf(::accept(sock(listener), nullptr, nullptr));
  if (fd >= 0) notInherited(fd);
  return fd;
}

void shutdownSocket(int fd) {
  ::shutdown(sock(fd), SD_BOTH);
}

base::Result<bool> isListening(int fd) {
  startSockets();
  BOOL accepting = FALSE;
  int len = sizeof accepting;
  if (::getsockopt(sock(fd), SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&accepting),
                   &len) != 0) {
    return base::fail(socketErrorText(WSAGetLastError()));
  }
  return accepting != FALSE;
}

void setNoDelay(int fd) {
  BOOL on = TRUE;
  ::setsockopt(sock(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

int connectSocket(int fd, const sockaddr* addr, size_t len) {
  return ::connect(sock(fd), addr, static_cast<int>(len));
}

int pendingError(int fd) {
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(sock(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) {
    return WSAGetLastError();
  }
  return err;
}

long sendSome(int fd, const char* data, size_t size, bool noWait) {
  int n = static_cast<int>(std::min<size_t>(size, 1 << 30));
  if (!noWait) return ::send(sock(fd), data, n, 0);
  // Winsock has no per-call non-blocking flag: the console's sockets are
  // non-blocking already, others are switched for this call.
  WSABUF buf{static_cast<ULONG>(n), const_cast<char*>(data)};
  DWORD sent = 0;
  u_long on = 1, off = 0;
  bool wasBlocking = ioctlsocket(sock(fd), FIONBIO, &on) == 0;
  int rc = WSASend(sock(fd), &buf, 1, &sent, 0, nullptr, nullptr);
  int err = WSAGetLastError();
  if (wasBlocking) ioctlsocket(sock(fd), FIONBIO, &off);
  WSASetLastError(err);
  return rc == 0 ? static_cast<long>(sent) : -1;
}

long recvSome(int fd, char* data, size_t size) {
  return ::recv(sock(fd), data, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
}

base::Result<LoopbackListener> listenLoopbackTCP(int port) {
  int fd = newSocket(AF_INET);
  if (fd < 0) return base::fail(fmt::format("socket: {}", socketErrorText(WSAGetLastError())));
  // Winsock's SO_REUSEADDR would let another program bind the same port
  // and take connections over; exclusive use refuses it.
  BOOL on = TRUE;
  ::setsockopt(sock(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto failWith = [&](const char* op) {
    int err = WSAGetLastError();
    closeSocket(fd);
    return base::fail(fmt::format("{} 127.0.0.1:{}: {}", op, port, socketErrorText(err)));
  };
  if (::bind(sock(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return failWith("bind");
  }
  if (::listen(sock(fd), SOMAXCONN) != 0) return failWith("listen");
  int len = sizeof addr;
  if (::getsockname(sock(fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return failWith("getsockname");
  }
  return LoopbackListener{fd, ntohs(addr.sin_port)};
}

// A connected loopback pair: Winsock polls sockets only, never pipes.
base::Result<WakePair> openWakePair() {
  auto listener = listenLoopbackTCP(0);
  if (!listener) return base::fail(listener.error());
  WakePair pair;
  auto failNow = [&] {
    int err = WSAGetLastError();
    closeSocket(listener->fd);
    closeWakePair(pair);
    return base::fail(socketErrorText(err));
  };
  pair.writeEnd = newSocket(AF_INET);
  if (pair.writeEnd < 0) return failNow();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(listener->port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock(pair.writeEnd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return failNow();
  }
  pair.readEnd = fdOf(::accept(sock(listener->fd), nullptr, nullptr));
  if (pair.readEnd < 0) return failNow();
  notInherited(pair.readEnd);
  closeSocket(listener->fd);
  if (!setNonBlocking(pair.readEnd) || !setNonBlocking(pair.writeEnd)) {
    int err = WSAGetLastError();
    closeWakePair(pair);
    return base::fail(socketErrorText(err));
  }
  setNoDelay(pair.writeEnd);
  return pair;
}

void wake(int writeEnd) {
  char b = 1;
  ::send(sock(writeEnd), &b, 1, 0);  // a full buffer is awake already
}

void drainWake(int readEnd) {
  char drain[64];
  while (::recv(sock(readEnd), drain, sizeof drain, 0) > 0) {
  }
}

void closeWakePair(WakePair& pair) {
  closeSocket(pair.readEnd);
  closeSocket(pair.writeEnd);
  pair = WakePair{};
}

}  // namespace korvane::platform
