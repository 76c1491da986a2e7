// LogCapture: collects the process logger's lines (without the time prefix
// and line feed) while it lives, and lets a test wait for lines. For tests
// only; thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace korvane::base::testing {

class LogCapture {
 public:
  LogCapture() {
    id_ = Logger::process().addDestination([this](std::string_view line) {
      std::string text(line.substr(20));  // "2006/01/02 15:04:05 "
      if (!text.empty() && text.back() == '\n') text.pop_back();
      {
        std::lock_guard lock(mu_);
        lines_.push_back(std::move(text));
      }
      cv_.notify_all();
    });
  }
  ~LogCapture() { Logger::process().removeDestination(id_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool has(std::string_view line) const {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }
  // Lines that begin with prefix.
  std::vector<std::string> starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& l : lines())
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }
  // Lines that contain needle.
  std::vector<std::string> containing(std::string_view needle) const {
    std::vector<std::string> out;
    for (auto& l : lines())
      if (l.find(needle) != std::string::npos) out.push_back(l);
    return out;
  }
  // Waits until at least n lines begin with prefix.
  bool waitFor(std::string_view prefix, size_t n, std::chrono::milliseconds timeout) const {
    return waitUntil(n, timeout, [&](const std::string& l) { return l.starts_with(prefix); });
  }
  // Waits until at least n lines contain needle.
  bool waitForContaining(std::string_view needle, size_t n,
                         std::chrono::milliseconds timeout) const {
    return waitUntil(n, timeout,
                     [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  }
  // Forgets the lines collected so far.
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  template <typename Match>
  bool waitUntil(size_t n, std::chrono::milliseconds timeout, Match match) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      size_t k = 0;
      for (auto& l : lines_) k += match(l) ? 1 : 0;
      return k >= n;
    });
  }

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> lines_;
  uint64_t id_ = 0;
};

}  // namespace korvane::base::testing
