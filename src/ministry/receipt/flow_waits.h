// The fixed waits and time-outs of the prescription form flow. The defaults
// are the production values; tests shorten them. A plain value; copy freely.
#pragma once

#include <chrono>

namespace korvane::ministry {

using namespace std::chrono_literals;

// The waits of the save step and the receipt read.
struct SaveWaits {
  std::chrono::milliseconds autoSave = 90s;       // the agent pressed save
  std::chrono::milliseconds assisted = 300s;      // the veterinarian is to press save
  std::chrono::milliseconds scanInterval = 2s;    // notices read at most this often
  std::chrono::milliseconds settleGrace = 800ms;  // the detail page settles
  std::chrono::milliseconds poll = 1s;            // one turn of the detection loop
  // Before a mark is cleared: how long a save request still on its way
  // (which may yet create a document) is given to end.
  std::chrono::milliseconds inFlight = 10s;
};

struct FlowWaits {
  std::chrono::milliseconds element = 30s;  // an element wait, one native input
  std::chrono::milliseconds screenshot = 3s;

  // animal search
  std::chrono::milliseconds popupBind = 15s;
  std::chrono::milliseconds popupField = 25s;
  std::chrono::milliseconds provinceSettle = 3s;
  std::chrono::milliseconds afterWrite = 250ms;
  std::chrono::milliseconds afterRewrite = 600ms;
  std::chrono::milliseconds searchBase = 6s;
  std::chrono::milliseconds searchMax = 20s;
  std::chrono::milliseconds rowSelect = 1s;
  std::chrono::milliseconds beforeTransfer = 2s;
  std::chrono::milliseconds popupClose = 20s;

  // combo boxes
  std::chrono::milliseconds comboOpen = 1500ms;
  std::chrono::milliseconds comboSettle = 1s;
  std::chrono::milliseconds tagClick = 10s;
  std::chrono::milliseconds tagClose = 800ms;
  std::chrono::milliseconds tagVerify = 700ms;

  // diagnoses
  std::chrono::milliseconds diseaseOpen = 1s;  // after opening the disease combo
  std::chrono::milliseconds beforeAdd = 500ms;

  SaveWaits save;
};

}  // namespace korvane::ministry
