// Internal to the POSIX process layer: the record of children started by
// startChild that have not been waited for yet. The adopted-orphan reaper
// leaves these alone, so waitChild always finds its child. Thread-safe
// through the registry lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/process.h"

namespace korvane::platform {

std::unique_lock<std::mutex> lockChildRegistry();

// Both need the lock held.
void registerChildLocked(Pid pid);
void unregisterChildLocked(Pid pid);
bool isRegisteredChildLocked(Pid pid);

// The fields of /proc/<pid>/stat the layer needs.
struct StatLine {
  std::string comm;
  char state = '?';
  Pid ppid = 0;
};
std::optional<StatLine> readStat(Pid pid);

}  // namespace korvane::platform
