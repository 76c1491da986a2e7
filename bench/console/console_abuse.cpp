// Resident memory and status-route latency of the console under hostile
// clients, in one process with the console:
//   1. one client posts a 1 GiB body to /api/config, sending until the
//      console closes the connection;
//   2. MaxRequests clients post bodies of the largest size allowed at once;
//   3. 400 clients trickle header lines, never ending their heads, while
//      GET /api/status is timed.
// Prints the peak resident memory above idle for each, and the latencies.
//
//   console_abuse
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "state/store.h"
#include "webui/agent_header.h"
#include "webui/server.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

long statusKiB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

// Starts a new peak: the kernel's high-water mark is reset to the current
// resident size.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

int dial(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `head`, then up to `bodyBytes` bytes until the peer stops taking
// them; the bytes it sent.
size_t post(int port, const std::string& head, size_t bodyBytes) {
  int fd = dial(port);
  if (fd < 0) return 0;
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  static const std::string chunk(1 << 20, 'x');
  size_t sent = 0;
  while (sent < bodyBytes) {
    ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), bodyBytes - sent), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  char buf[4096];
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ::close(fd);
  return sent;
}

std::string postHead(size_t length) {
  return "POST /api/config HTTP/1.1\r\nHost: localhost\r\n" + std::string(webui::AgentHeaderName) +
         ": " + webui::AgentHeaderValue + "\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n";
}

double statusMillis(int port) {
  auto t0 = Clock::now();
  int fd = dial(port);
  std::string req = "GET /api/status HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  char buf[4096];
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ::close(fd);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  webui::Server server;
  server.Store = std::make_shared<state::Store>("0.3.32", false);
  auto l = webui::ListenLoopback(0);
  if (!l) return 1;
  std::thread serving([&] { (void)server.Serve(l->fd); });
  statusMillis(l->port);
  const long idle = statusKiB("VmRSS:");
  std::printf("idle resident: %ld KiB\n", idle);

  resetPeak();
  size_t sent = post(l->port, postHead(size_t{1} << 30), size_t{1} << 30);
  std::printf("1 GiB body: %zu bytes taken before the refusal, peak %+ld KiB above idle\n", sent,
              statusKiB("VmHWM:") - idle);

  resetPeak();
  std::vector<std::thread> posters;
  for (int i = 0; i < webui::Server::MaxRequests; ++i) {
    posters.emplace_back(
        [&] { post(l->port, postHead(webui::Server::MaxBodyBytes), webui::Server::MaxBodyBytes); });
  }
  for (auto& t : posters)
    t.join();
  std::printf("%d bodies of %zu bytes at once: peak %+ld KiB above idle\n",
              webui::Server::MaxRequests, webui::Server::MaxBodyBytes, statusKiB("VmHWM:") - idle);

  resetPeak();
  std::vector<int> slow;
  for (int i = 0; i < 400; ++i) {
    int fd = dial(l->port);
    if (fd < 0) break;
    std::string start = "GET /api/status HTTP/1.1\r\nHost: localhost\r\n";
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  std::vector<double> ms;
  auto until = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < until) {
    for (int fd : slow)
      ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
    ms.push_back(statusMillis(l->port));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "%zu trickling clients: /api/status answered %zu times, median %.2f ms, max %.2f ms; "
      "peak %+ld KiB above idle\n",
      slow.size(), ms.size(), ms[ms.size() / 2], ms.back(), statusKiB("VmHWM:") - idle);
  for (int fd : slow)
    ::close(fd);
  server.Stop();
  serving.join();
  std::printf("after: resident %+ld KiB above idle\n", statusKiB("VmRSS:") - idle);
}
