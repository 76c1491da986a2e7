// Collects the process logger's lines (without time prefix and line feed)
// while it lives, and lets a test wait for lines. For tests only;
// thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace korvane::lisclient::testutil {

class LogCapture {
 public:
  LogCapture() {
    id_ = base::Logger::process().addDestination([this](std::string_view line) {
      std::string text(line.substr(20));  // "2006/01/02 15:04:05 "
      if (!text.empty() && text.back() == '\n') text.pop_back();
      {
        std::lock_guard lock(mu_);
        lines_.push_back(std::move(text));
      }
      cv_.notify_all();
    });
  }
  ~LogCapture() { base::Logger::process().removeDestination(id_); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Lines that begin with prefix.
  std::vector<std::string> starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& l : lines()) {
      if (l.starts_with(prefix)) out.push_back(l);
    }
    return out;
  }
  // Waits until at least n lines begin with prefix.
  bool waitFor(std::string_view prefix, size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      size_t k = 0;
      for (auto& l : lines_)
        k += l.starts_with(prefix) ? 1 : 0;
      return k >= n;
    });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> lines_;
  uint64_t id_ = 0;
};

}  // namespace korvane::lisclient::testutil
