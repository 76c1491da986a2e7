// Backoff: how long the outbox waits before posting a device's oldest
// queued result again: doubling from Base per failed attempt up to Max,
// shortened by a random part of up to Jitter so that agents that lost the
// server together do not all return at the same moment. Plain value.
#pragma once

#include <chrono>

namespace korvane::outbox {

struct Backoff {
  std::chrono::milliseconds Base{std::chrono::seconds(10)};
  std::chrono::milliseconds Max{std::chrono::minutes(10)};
  double Jitter = 0.2;  // fraction of the delay, 0..1

  // The wait after `attempts` failed posts (1 for the first failure);
  // `unit` is a random number in [0, 1).
  std::chrono::milliseconds delay(int attempts, double unit) const;
};

}  // namespace korvane::outbox
