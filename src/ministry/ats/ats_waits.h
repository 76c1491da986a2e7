// The fixed waits of the vaccine tour. The defaults are the production
// values; tests shorten them. A plain value; copy freely.
#pragma once

#include <chrono>

#include "ministry/receipt/drug_waits.h"

namespace korvane::ministry {

using namespace std::chrono_literals;

// How long the form is read after a stock pick.
inline constexpr std::chrono::milliseconds atsPickSettleTimeout = 10s;

struct AtsWaits {
  // Element, popup, search, combo and dose-field waits shared with the
  // prescription steps (drug.flow.element bounds element waits and typing).
  DrugWaits drug;

  std::chrono::milliseconds pickSettle = atsPickSettleTimeout;
  std::chrono::milliseconds pickPoll = 250ms;      // reading the form after a pick
  std::chrono::milliseconds autoSave = 90s;        // the detail page after the agent's press
  std::chrono::milliseconds assistedSave = 300s;   // the veterinarian's press
  std::chrono::milliseconds savePoll = 1s;         // looking for the detail page
  std::chrono::milliseconds saveScan = 2s;         // notifications while waiting
  std::chrono::milliseconds serialSettle = 800ms;  // the detail page draws its labels
};

}  // namespace korvane::ministry
