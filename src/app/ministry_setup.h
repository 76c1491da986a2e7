// The ministry heartbeat in live mode: built from the configuration, its
// run mode logged, started on a thread of its own for the life of the
// process, and the console's view of it ("/api/ministry").
//
// Seam for tests, inert unless set:
//   KORVANE_MINISTRY_WAITS="<name>=<duration>;…" shortens the waits of the
//     heartbeat's sessions and flows. Names: "auto" (the detail page after
//     the agent's save press), "assisted" (the veterinarian's press), "lock"
//     (the profile lock), "element" (one element wait or native input),
//     "settle" (every fixed pause for a page to settle).
#pragma once

#include <memory>
#include <string>

#include "config/config.h"
#include "ministry/tour/heartbeat.h"
#include "webui/backends.h"

namespace korvane::app {

// What a test may change of the heartbeat's sessions and flows.
struct MinistryTuning {
  ministry::TourFlowWaits flows;
  std::chrono::milliseconds lockWait{0};  // zero: the profile lock's default
};

// The defaults with KORVANE_MINISTRY_WAITS applied when it is set and well
// formed (otherwise the defaults, with one warning line).
MinistryTuning ministryTuningFromEnv();

// Starts the heartbeat on `profileDir`, or logs why not and returns null
// (a dry run, no server URL or no API key).
std::shared_ptr<ministry::Heartbeat> setupMinistryHeartbeat(
    const config::Config& cfg, const std::string& profileDir, bool dryRun,
    const MinistryTuning& tuning = ministryTuningFromEnv());

// The console's view of the heartbeat (null for null).
std::shared_ptr<webui::MinistryStatus> ministryConsole(std::shared_ptr<ministry::Heartbeat> hb);

}  // namespace korvane::app
