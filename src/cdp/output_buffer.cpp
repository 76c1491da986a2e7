#include "cdp/output_buffer.h"

#include <algorithm>

namespace korvane::cdp {

OutputBuffer::OutputBuffer(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

void OutputBuffer::append(std::string_view data) {
  std::lock_guard lock(mu_);
  if (data.size() >= capacity_) {
    truncated_ = truncated_ || data.size() > capacity_ || !ring_.empty();
    ring_.assign(data.substr(data.size() - capacity_));
    head_ = 0;
    return;
  }
  size_t room = capacity_ - ring_.size();
  if (room > 0) {
    size_t n = std::min(room, data.size());
    ring_.append(data.substr(0, n));
    data.remove_prefix(n);
  }
  while (!data.empty()) {
    truncated_ = true;
    size_t n = std::min(capacity_ - head_, data.size());
    ring_.replace(head_, n, data.substr(0, n));
    head_ = (head_ + n) % capacity_;
    data.remove_prefix(n);
  }
}

std::string OutputBuffer::text() const {
  std::lock_guard lock(mu_);
  if (head_ == 0) return ring_;
  return ring_.substr(head_) + ring_.substr(0, head_);
}

bool OutputBuffer::truncated() const {
  std::lock_guard lock(mu_);
  return truncated_;
}

}  // namespace korvane::cdp
