// Load program for listen mode's memory: N loopback connections each send a
// start byte and then M MiB of message body without its end byte, and stay
// open. The program samples the process's anonymous resident memory (heap
// and stacks, RssAnon) while the frames arrive, then closes every
// connection and samples it again once listen mode has ended their reads.
//
//   listen_memory [--conns N] [--mib M] [--settle-ms T]
//
// It prints the idle figure (listening, no connection), the peak while the
// partial frames were held, the figure after the connections closed, and
// how many connections listen mode closed itself.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../common/rss.h"
#include "app/listen_mode.h"
#include "base/context.h"
#include "base/log.h"

using namespace korvane;
using namespace std::chrono_literals;

namespace {

using bench::PeakSampler;
using bench::rssAnonKB;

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

// Writes all of data; false when the peer closed or reset the connection.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Bytes written but not yet taken by the peer.
int unsent(int fd) {
  int n = 0;
  if (::ioctl(fd, SIOCOUTQ, &n) != 0) return 0;
  return n;
}

// Whether the peer closed its side (a read would return 0 or fail).
bool peerClosed(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int conns = 100;
  size_t mib = 15;
  int settleMs = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--conns") conns = std::atoi(argv[i + 1]);
    if (k == "--mib") mib = static_cast<size_t>(std::atol(argv[i + 1]));
    if (k == "--settle-ms") settleMs = std::atoi(argv[i + 1]);
  }
  base::Logger::process().setDestinations({[](std::string_view) {}});

  auto ctx = base::Context::Background().WithCancel();
  std::promise<std::string> bound;
  auto boundF = bound.get_future();
  app::ListenHooks hooks;
  hooks.OnListening = [&bound](const std::string& a) { bound.set_value(a); };
  base::Status status;
  std::thread listener([&] {
    status = app::runListen(ctx, "127.0.0.1:0", "mindray-hematology", nullptr, true, hooks);
  });
  if (boundF.wait_for(30s) != std::future_status::ready) {
    std::fprintf(stderr, "listen mode did not start\n");
    return 1;
  }
  std::string addr = boundF.get();
  int port = std::atoi(addr.substr(addr.rfind(':') + 1).c_str());
  std::this_thread::sleep_for(200ms);
  const long idle = rssAnonKB();

  // The body: a start byte, then text without an end byte.
  std::string body(mib << 20, 'x');
  body[0] = 0x0B;
  std::vector<int> fds(static_cast<size_t>(conns), -1);
  long peak = 0;
  int closedByAgent = 0;
  {
    PeakSampler sampler;
    std::vector<std::thread> senders;
    std::atomic<int> refused = 0;
    for (int c = 0; c < conns; c++) {
      fds[static_cast<size_t>(c)] = dial(port);
      int fd = fds[static_cast<size_t>(c)];
      senders.emplace_back([fd, &body, &refused] {
        if (fd < 0 || !sendAll(fd, body)) refused++;
      });
    }
    for (auto& t : senders)
      t.join();
    // Everything written has been taken by listen mode (or the connection
    // was closed by it).
    auto deadline = std::chrono::steady_clock::now() + 120s;
    for (int fd : fds) {
      while (fd >= 0 && unsent(fd) > 0 && !peerClosed(fd) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    for (int fd : fds)
      closedByAgent += fd < 0 || peerClosed(fd);
    peak = sampler.peak();
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  const long after = rssAnonKB();
  ctx.Cancel();
  listener.join();

  std::printf("connections %d, partial frame %zu MiB each\n", conns, mib);
  std::printf("RssAnon idle      %8.1f MiB\n", static_cast<double>(idle) / 1024);
  std::printf("RssAnon peak      %8.1f MiB (sender's %zu MiB body included)\n",
              static_cast<double>(peak) / 1024, mib);
  std::printf("RssAnon closed    %8.1f MiB\n", static_cast<double>(after) / 1024);
  std::printf("closed by agent   %d of %d\n", closedByAgent, conns);
  return status ? 0 : 1;
}
