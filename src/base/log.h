// The process-wide logger. Every line is prefixed with the local time as
// "2006/01/02 15:04:05 " and ends with a line feed; each line reaches every
// destination with one call. Thread-safe; destinations may be added and
// removed while other threads log.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::base {

// Receives one complete line, prefix and line feed included.
using LogDestination = std::function<void(std::string_view line)>;

class Logger {
 public:
  // The logger of this process; it starts with standard error as its only
  // destination.
  static Logger& process();

  // Replaces all destinations; returns ids in the order given.
  void setDestinations(std::vector<LogDestination> dests);
  uint64_t addDestination(LogDestination dest);
  void removeDestination(uint64_t id);

  // Writes `text` (without line feed) as one line.
  void print(std::string_view text);

  // The local-time prefix of a line written now.
  static std::string timePrefix();

 private:
  Logger();
  struct Impl;
  Impl* impl_;
};

// A destination writing with one write(2) to standard error.
LogDestination stderrDestination();

// logf("önizleme: sample={} param={}", id, n) logs one formatted line.
template <typename... Args>
void logf(fmt::format_string<Args...> f, Args&&... args) {
  Logger::process().print(fmt::format(f, std::forward<Args>(args)...));
}

inline void logLine(std::string_view text) {
  Logger::process().print(text);
}

}  // namespace korvane::base
