// One vaccine of the certificate: a new row of the vaccine grid, its lot
// picked from the ministry's stock and proved against the record (a wrong
// lot or a wrong product for the right lot stops before the row is
// committed), the quantity, the commit, and then the row's dose. Run on
// the thread that owns the session.
#pragma once

#include <string>

#include "base/error.h"
#include "ministry/ats/ats_tour.h"
#include "ministry/ats/ats_waits.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/session.h"

namespace korvane::ministry {

// Vaccine `idx` of `total` (from 1). The error is a sentence for staff.
base::Status atsAddVaccine(Session& s, int idx, int total, const ShotHook& shot,
                           const AtsVaccine& v, const AtsWaits& waits = {});

// The dose of vaccine `idx`, on the newest vaccine row's dose grid.
base::Status atsSetDose(Session& s, int idx, const ShotHook& shot, const AtsVaccine& v,
                        const AtsWaits& waits = {});

// The open dose row's id prefix; an error when there is none.
base::Result<std::string> atsDosePrefix(Session& s);

// The ministry's unit for the product as the dose row labels it; empty when
// there is no label or it cannot be read.
std::string atsUnitLabel(Session& s, const std::string& dosePrefix);

}  // namespace korvane::ministry
