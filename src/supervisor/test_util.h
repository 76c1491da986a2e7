// Helpers of the supervisor's tests: a TCP server on 127.0.0.1 that notes
// when two of its connections were open at once. For tests only;
// thread-safe.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane::supervisor::testutil {

// Every wait of these tests; generous for a loaded two-core machine.
inline constexpr std::chrono::seconds deadline{30};

// Accepts connections and keeps them open until the peer closes them. When a
// new connection arrives while an earlier one is still open, it gives the
// earlier one a moment to show a close already under way (the close and the
// new connect of a restart may be delivered out of order) and otherwise
// records an overlap.
class ConnectionWatcher {
 public:
  ConnectionWatcher() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~ConnectionWatcher() {
    stop_ = true;
    thread_.join();
    close(fd_);
    for (int c : open_) close(c);
  }
  int port() const { return port_; }
  bool overlapped() const { return overlapped_; }
  size_t accepted() const {
    std::lock_guard lock(mu_);
    return accepted_;
  }
  bool waitForAccepted(size_t n) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, deadline, [&] { return accepted_ >= n; });
  }

 private:
  static bool closedByPeer(int c, int waitMs) {
    pollfd p{c, POLLRDHUP, 0};
    return poll(&p, 1, waitMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
  }
  void loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::vector<int> still;
      for (int o : open_) {
        if (closedByPeer(o, 2000)) {
          close(o);
        } else {
          overlapped_ = true;
          still.push_back(o);
        }
      }
      open_ = std::move(still);
      open_.push_back(c);
      {
        std::lock_guard lock(mu_);
        ++accepted_;
      }
      cv_.notify_all();
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> overlapped_{false};
  std::vector<int> open_;  // loop thread only
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  size_t accepted_ = 0;
  std::thread thread_;
};

}  // namespace korvane::supervisor::testutil
