// The update loop of live mode: removes the executable the last update
// replaced, then checks for a release every few hours and, when automatic
// updates are on, installs it and ends the process so that the restart loop
// starts the new version.
#pragma once

#include <chrono>
#include <functional>

#include "base/context.h"
#include "updater/manager.h"

namespace korvane::updater {

struct LoopOptions {
  std::chrono::milliseconds firstWait{std::chrono::seconds(30)};
  std::chrono::milliseconds period{std::chrono::hours(6)};
  std::chrono::milliseconds checkTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds applyTimeout{std::chrono::minutes(5)};
  // Ends the process; empty: at once, without static destructors.
  std::function<void(int status)> exit;
};

// Runs until ctx ends (or the process ends after an update). Check errors
// only show in the manager's status; an automatic install logs
// "oto-güncelleme uygulandı — yeniden başlatılıyor" and exits with status
// 0, or logs "oto-güncelleme başarısız: <error>".
void updateLoop(const base::Context& ctx, Manager& m, const LoopOptions& opts = {});

}  // namespace korvane::updater
