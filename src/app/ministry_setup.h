// The ministry heartbeat in live mode: built from the configuration, its
// run mode logged, run on a thread of its own until live mode ends, and the
// console's view of it ("/api/ministry").
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/ministry_tuning.h"
#include "config/config.h"
#include "ministry/tour/heartbeat.h"
#include "webui/backends.h"

namespace korvane::app {

// A heartbeat and the thread that runs it until `life` ends. Destroying it
// ends the run and waits for the thread (at most `stopWait`), so nothing of
// it outlives its owner.
class RunningHeartbeat {
 public:
  RunningHeartbeat(std::shared_ptr<ministry::Heartbeat> hb, const base::Context& life);
  ~RunningHeartbeat();
  RunningHeartbeat(const RunningHeartbeat&) = delete;
  RunningHeartbeat& operator=(const RunningHeartbeat&) = delete;

  const std::shared_ptr<ministry::Heartbeat>& heartbeat() const { return hb_; }

  // A tour that does not heed the end of its run within this time is left
  // to end with the process rather than hold up the process's exit.
  static constexpr std::chrono::seconds stopWait{30};

 private:
  std::shared_ptr<ministry::Heartbeat> hb_;
  base::Context run_;
  std::future<void> ended_;
  std::thread thread_;
};

// Starts the heartbeat on `profileDir` for as long as `life` lasts, or logs
// why not and returns null (a dry run, no server URL or no API key).
// `onTurn`, when set, is told of every answered turn (Heartbeat::OnTurn).
std::unique_ptr<RunningHeartbeat> setupMinistryHeartbeat(
    const config::Config& cfg, const std::string& profileDir, bool dryRun,
    const base::Context& life, const MinistryTuning& tuning = ministryTuningFromEnv(),
    std::function<void(const std::string& belief, int64_t queued)> onTurn = {});

// The console's view of the heartbeat (null for null).
std::shared_ptr<webui::MinistryStatus> ministryConsole(const RunningHeartbeat* hb);

}  // namespace korvane::app
