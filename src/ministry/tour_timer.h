// The tour timer: where a tour spends its time. Steps and waits record their
// durations as they finish, each with a "[dryrun] ⏱" log line, and the tour
// ends with a ranked summary of the slowest. A session without a tour holds
// no timer; the free functions below then do nothing. Thread-safe: marks and
// stop functions may come from any thread; the summary works on a copy.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::ministry {

// Below one second the whole milliseconds ("250ms", truncated), from one
// second on the seconds with two decimals ("1.50s").
std::string fmtDur(std::chrono::nanoseconds d);

struct stepDur {
  std::string label;
  std::chrono::nanoseconds d{};
};

class tourTimer {
 public:
  using Clock = std::chrono::steady_clock;
  explicit tourTimer(Clock::time_point start = Clock::now()) : start_(start) {}

  // Starts timing `label`; calling the returned function records and logs it.
  std::function<void()> step(const std::string& label);
  // Records (label, d) and logs "[dryrun] ⏱ label: d".
  void mark(const std::string& label, std::chrono::nanoseconds d);
  // Logs the total and the eight slowest steps; nothing without steps.
  void summary() const;

  std::vector<stepDur> steps() const;

 private:
  mutable std::mutex mu_;
  Clock::time_point start_;
  std::vector<stepDur> steps_;
};

// The same on a timer that may be absent (outside a tour): no record, no log.
std::function<void()> step(tourTimer* t, const std::string& label);
void mark(tourTimer* t, const std::string& label, std::chrono::nanoseconds d);

}  // namespace korvane::ministry
