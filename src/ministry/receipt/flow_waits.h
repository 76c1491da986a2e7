// The fixed waits and time-outs of the prescription form flow. The defaults
// are the production values; tests shorten them. A plain value; copy freely.
#pragma once

#include <chrono>

namespace korvane::ministry {

using namespace std::chrono_literals;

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
};

}  // namespace korvane::ministry
