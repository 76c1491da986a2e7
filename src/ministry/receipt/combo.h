// The two Telerik combo-box drivers of the form flow: a single choice (the
// species) and a check-box choice (the dose row's animal, the vaccine form).
// Each opens the list, picks, and proves the pick on the page; a false
// answer is logged with the ministry's list of names. Run on the thread
// that owns the session.
#pragma once

#include <string>

#include "ministry/receipt/flow_waits.h"
#include "ministry/session.h"

namespace korvane::ministry {

// Picks the item whose text equals `want` (Turkish case and blanks aside)
// and checks that the combo's input shows it.
bool selectCombo(Session& s, const std::string& comboID, const std::string& want,
                 const std::string& label, const FlowWaits& waits = {});

// Ticks "Tümü" (also "TUMU", "ALL") or the item whose text is exactly
// `want` with a native click, and checks the combo's client state.
bool selectAnimalTag(Session& s, const std::string& comboID, const std::string& want,
                     const std::string& label, const FlowWaits& waits = {});

}  // namespace korvane::ministry
