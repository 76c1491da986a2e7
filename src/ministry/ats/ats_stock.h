// Picking a vaccine lot in the ministry's vaccine stock window: the stock
// kind, the lot search, the one row showing the lot and its select link,
// then what the vaccine row on the main form shows afterwards. The window
// closes itself on a pick, so its verdict reaches the main page through
// the opener's __korvaneAts. Run on the thread that owns the session.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "ministry/ats/ats_checks.h"
#include "ministry/ats/ats_tour.h"
#include "ministry/ats/ats_waits.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/session.h"

namespace korvane::ministry {

// What the vaccine row shows after a pick (empty text for what it does not).
struct atsPickedStock {
  std::string product;
  std::string lot;
  std::string expiry;
  std::string stockType;     // the kind's name as the row shows it
  std::string stockTypeNum;  // the stock-type radio's value the ministry applied
  std::string quantityDesc;
  std::string comPre;  // presentation

  bool operator==(const atsPickedStock&) const = default;
};

// An input's value or an element's text, trimmed; empty for "(boş)",
// "(alan yok)", "(yok)" and on any failure.
std::string readAtsField(Session& s, const std::string& id, bool isInput);

// Reads the product and lot of the row `prefix` every `every` until the lot
// shows or `limit` has passed, then the rest once.
atsPickedStock pollAtsPicked(Session& s, const std::string& prefix, std::chrono::milliseconds limit,
                             std::chrono::milliseconds every = std::chrono::milliseconds(250));

// Closes every page whose URL holds `urlSub` (a window the ministry failed
// to close); logs each. Never fails.
void closePopupIfOpen(Session& s, const std::string& urlSub, const std::string& label);

// One attempt at the lot of `v` for vaccine number `idx` in the row
// `prefix`: the picked record, or why nothing reached the main form.
base::Result<atsPickedStock> atsPickStock(Session& s, const std::string& prefix,
                                          const atsStockAttempt& attempt, const AtsVaccine& v,
                                          const ShotHook& shot, int idx,
                                          const AtsWaits& waits = {});

}  // namespace korvane::ministry
