// Shorter waits for the ministry heartbeat's sessions and flows, for
// whole-binary tests only. The product never reads them: only an agent
// built for the tests with KORVANE_MINISTRY_WAITS_ENV defined (see
// tests/e2e/ministry) takes them from the environment variable
// KORVANE_MINISTRY_WAITS="<name>=<duration>;…". Names: "auto" (the detail
// page after the agent's save press), "assisted" (the veterinarian's
// press), "lock" (the profile lock), "element" (one element wait or native
// input), "settle" (every fixed pause for a page to settle). This file is
// compiled on its own into each executable, as the build identity is.
// Stateless; thread-safe.
#pragma once

#include <chrono>
#include <string_view>

#include "ministry/tour/flow_hooks.h"

namespace korvane::app {

// What a test may change of the heartbeat's sessions and flows.
struct MinistryTuning {
  ministry::TourFlowWaits flows;
  std::chrono::milliseconds lockWait{0};  // zero: the profile lock's default
};

// The defaults with the waits of `text` applied when it is well formed
// (otherwise the defaults, with one warning line).
MinistryTuning ministryTuningFromText(std::string_view text);

// The product's waits; in an agent built for the tests, those of
// KORVANE_MINISTRY_WAITS.
MinistryTuning ministryTuningFromEnv();

}  // namespace korvane::app
