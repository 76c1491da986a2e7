#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include "base/context.h"
#include "discovery/discovery.h"
#include "platform/socket.h"

namespace korvane::discovery {

namespace {

// Waits for the connection in progress on fd to complete; true when it did
// and succeeded.
bool awaitConnect(int fd, std::chrono::milliseconds timeout) {
  auto deadline = base::Context::Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                      base::Context::Clock::now());
    if (left.count() < 0) return false;
    auto p = platform::pollEntry(fd, POLLOUT);
    int n = platform::pollSockets(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && platform::interrupted(platform::socketError())) continue;
    if (n <= 0) return false;
    return platform::pendingError(fd) == 0;
  }
}

}  // namespace

bool tcpDial(const std::string& ip, int port, std::chrono::milliseconds timeout) {
  if (port <= 0 || port > 65535) return false;
  platform::startSockets();
  sockaddr_storage addr{};
  size_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
  } else {
    return false;
  }
  int fd = platform::openStreamSocket(addr.ss_family, true);
  if (fd < 0) return false;
  bool ok = platform::connectSocket(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  if (!ok && platform::wouldBlock(platform::socketError())) ok = awaitConnect(fd, timeout);
  platform::closeSocket(fd);
  return ok;
}

}  // namespace korvane::discovery
