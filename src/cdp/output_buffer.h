// OutputBuffer keeps the last bytes a browser wrote to its standard output
// and error, for diagnostics when a start fails or the browser dies. A caller
// may create one, hand it to Browser::Launch and read it even after a failed
// launch. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace korvane::cdp {

class OutputBuffer {
 public:
  explicit OutputBuffer(size_t capacity = 64 * 1024);

  // Appends, dropping the oldest bytes beyond the capacity.
  void append(std::string_view data);

  // The kept bytes, oldest first.
  std::string text() const;

  // Whether bytes were dropped because the capacity was reached.
  bool truncated() const;

 private:
  mutable std::mutex mu_;
  size_t capacity_;
  std::string ring_;  // grows up to capacity_, then wraps at head_
  size_t head_ = 0;   // oldest byte once the ring is full
  bool truncated_ = false;
};

}  // namespace korvane::cdp
