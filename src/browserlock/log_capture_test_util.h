// Collects the process logger's lines (without their time prefix) while it
// lives. For tests only; thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace korvane::browserlock::testutil {

class LogCapture {
 public:
  LogCapture() {
    id_ = base::Logger::process().addDestination([this](std::string_view line) {
      std::lock_guard lock(mu_);
      std::string text(line.substr(20));  // "2006/01/02 15:04:05 "
      if (!text.empty() && text.back() == '\n') text.pop_back();
      lines_.push_back(std::move(text));
    });
  }
  ~LogCapture() { base::Logger::process().removeDestination(id_); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool has(const std::string& line) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  uint64_t id_ = 0;
};

}  // namespace korvane::browserlock::testutil
