// The dose of one committed drug row: a dosing row of the row's nested
// detail grid, its fields filled in the order the ministry's page expects
// (some start a postback, some are locked by others), saved, and proved in
// the detail grid. typeDoseField also serves the vaccine form. Run on the
// thread that owns the session.
#pragma once

#include <string>

#include "base/error.h"
#include "ministry/receipt/drug_waits.h"
#include "ministry/receipt/input.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/session.h"

namespace korvane::ministry {

// The id prefix of the open dosing row among the ids that begin with
// `scope` (a drug row's dose grid; "" the whole page), the last one when
// several are open (with a warning), or empty text when none is open.
std::string dosePrefix(Session& s, const std::string& scope = "");

// Types `value` (every "." as ",") into the field and proves it: numeric
// fields must read back equal, free text only warns. A blank value, a
// missing or locked field are skipped without error.
base::Status typeDoseField(Session& s, const std::string& id, const std::string& value,
                           const std::string& label, bool numeric, const DrugWaits& waits = {});

// Enters the dose of drug number `number` in the dose grid `detailID` of
// that drug's row; nothing when DoseQty is blank.
base::Status dryRunDose(Session& s, int number, const ShotHook& shot, const DryRunDrug& drug,
                        const std::string& detailID, const DrugWaits& waits = {});

}  // namespace korvane::ministry
