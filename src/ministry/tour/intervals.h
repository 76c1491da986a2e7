// The heartbeat's fixed intervals and the clamp of the server's wanted poll
// interval. Constants and a pure function; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>

namespace korvane::ministry {

using namespace std::chrono_literals;

inline constexpr int64_t defaultPollSeconds = 60;
inline constexpr std::chrono::seconds minPoll = 10s;
inline constexpr std::chrono::seconds maxPoll = 900s;
inline constexpr std::chrono::seconds loginWait = 180s;             // the sign-in window
inline constexpr std::chrono::seconds sessionProbeCooldown = 300s;  // between silent probes
inline constexpr std::chrono::seconds atsBlockedCooldown = 600s;    // vaccine work held back

// The next turn's interval for the server's "poll_seconds": 60 s when it is
// 0 or less, else clamped to minPoll…maxPoll.
std::chrono::seconds pollInterval(int64_t pollSeconds);

}  // namespace korvane::ministry
