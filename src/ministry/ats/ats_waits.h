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
  // Element, popup, search, combo, dose-field and save waits shared with
  // the prescription steps (drug.flow.element bounds element waits and
  // typing, drug.flow.save the save and the detail page).
  DrugWaits drug;

  std::chrono::milliseconds pickSettle = atsPickSettleTimeout;
  std::chrono::milliseconds pickPoll = 250ms;  // reading the form after a pick
};

}  // namespace korvane::ministry
