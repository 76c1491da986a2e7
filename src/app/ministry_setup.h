// The ministry heartbeat in live mode: built from the configuration, its
// run mode logged, started on a thread of its own for the life of the
// process, and the console's view of it ("/api/ministry").
#pragma once

#include <memory>
#include <string>

#include "app/ministry_tuning.h"
#include "config/config.h"
#include "ministry/tour/heartbeat.h"
#include "webui/backends.h"

namespace korvane::app {

// Starts the heartbeat on `profileDir`, or logs why not and returns null
// (a dry run, no server URL or no API key).
std::shared_ptr<ministry::Heartbeat> setupMinistryHeartbeat(
    const config::Config& cfg, const std::string& profileDir, bool dryRun,
    const MinistryTuning& tuning = ministryTuningFromEnv());

// The console's view of the heartbeat (null for null).
std::shared_ptr<webui::MinistryStatus> ministryConsole(std::shared_ptr<ministry::Heartbeat> hb);

}  // namespace korvane::app
