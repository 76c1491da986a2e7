#include "outbox/backoff.h"

#include <algorithm>

namespace korvane::outbox {

std::chrono::milliseconds Backoff::delay(int attempts, double unit) const {
  using std::chrono::milliseconds;
  milliseconds d = Base;
  for (int i = 1; i < attempts && d < Max && d.count() > 0; ++i)
    d *= 2;
  d = std::min(d, Max);
  double j = std::clamp(Jitter, 0.0, 1.0) * std::clamp(unit, 0.0, 1.0);
  return milliseconds(static_cast<milliseconds::rep>(static_cast<double>(d.count()) * (1.0 - j)));
}

}  // namespace korvane::outbox
