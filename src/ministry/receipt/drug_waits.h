// The fixed waits of the drug, stock and dose steps on top of the form
// flow's. The defaults are the production values; tests shorten them. A
// plain value; copy freely.
#pragma once

#include <chrono>

#include "ministry/limits.h"
#include "ministry/receipt/flow_waits.h"

namespace korvane::ministry {

struct DrugWaits {
  FlowWaits flow;  // element, popup bind/field/close, search and combo waits

  std::chrono::milliseconds sortSettle = 3s;      // the stock grid re-renders after sorting
  std::chrono::milliseconds pickAnswer = 1s;      // the stock window's script answers
  std::chrono::milliseconds closedUnclear = 3s;   // open stock closed without a product
  std::chrono::milliseconds fieldSettle = 500ms;  // before a dose field is read back
  std::chrono::milliseconds commitSettle = commitSettleWait;  // an edit row closes
};

}  // namespace korvane::ministry
