// The waits of the stock exports. The defaults are the production values;
// tests shorten them. A plain value; copy freely.
#pragma once

#include <chrono>

namespace korvane::ministry {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds gridReadyTimeout = 30s;
inline constexpr std::chrono::milliseconds searchStageWait = 10s;
inline constexpr std::chrono::milliseconds stockDownloadTimeout = 90s;

struct StockWaits {
  std::chrono::milliseconds gridReady = gridReadyTimeout;     // the export button / both grids
  std::chrono::milliseconds searchStage = searchStageWait;    // one search's server answer
  std::chrono::milliseconds download = stockDownloadTimeout;  // click to finished file
  std::chrono::milliseconds downloadPoll = 500ms;             // looking at the folder
  std::chrono::milliseconds gridPoll = 750ms;                 // looking for the grid
  std::chrono::milliseconds afterPrompt = 700ms;              // a declined greeting box closes
};

}  // namespace korvane::ministry
