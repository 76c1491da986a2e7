// Helpers of the discovery tests: the scan-target seam, a dialer that never
// leaves loopback, and waiting with one generous deadline.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "discovery/discovery.h"
#include "discovery/targets.h"

namespace korvane::discovery::testutil {

inline constexpr auto kDeadline = std::chrono::seconds(30);

// Sets KORVANE_SCAN_TARGETS while it lives, so that a scan tries only these
// addresses.
class ScanSeam {
 public:
  explicit ScanSeam(const std::string& value) { setenv(scanTargetsEnv, value.c_str(), 1); }
  ~ScanSeam() { unsetenv(scanTargetsEnv); }
  ScanSeam(const ScanSeam&) = delete;
  ScanSeam& operator=(const ScanSeam&) = delete;
};

inline bool loopbackIPv4(const std::string& ip) {
  in_addr a{};
  return inet_pton(AF_INET, ip.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// The real dialer, but only towards 127.0.0.0/8: any other address fails
// the test and is not tried.
inline bool loopbackDial(const std::string& ip, int port, std::chrono::milliseconds timeout) {
  if (!loopbackIPv4(ip)) {
    ADD_FAILURE() << "scan tried " << ip;
    return false;
  }
  return tcpDial(ip, port, timeout);
}

// Waits until pred() holds or the deadline passes; the last answer.
inline bool eventually(const std::function<bool()>& pred) {
  auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace korvane::discovery::testutil
