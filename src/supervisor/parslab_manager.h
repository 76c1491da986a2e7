// ParslabManager: what the supervisor needs from the reference-lab fetcher's
// manager, so that the console can reach the manager through the supervisor
// and new fetcher settings reach the running manager. The manager itself
// lives in a module above this one and implements this interface.
//
// Implementations must be thread-safe: SetConfig is called from console
// request threads.
#pragma once

#include "config/config.h"

namespace korvane::supervisor {

class ParslabManager {
 public:
  virtual ~ParslabManager() = default;

  // Hands the manager new settings; it restarts its worker as it sees fit.
  virtual void SetConfig(const config::WorkerConfig& cfg) = 0;
};

}  // namespace korvane::supervisor
