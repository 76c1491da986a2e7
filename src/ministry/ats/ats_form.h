// The head of the vaccine certificate form, in the order the tour fills it:
// the vaccine module page and the order-approval blocker, the new form, the
// application date under the backdating rule, the species, the animal and
// the owner block. Each step stops with a sentence for staff and takes its
// screenshot. Run on the thread that owns the session.
#pragma once

#include <string>

#include "base/error.h"
#include "ministry/ats/ats_tour.h"
#include "ministry/ats/ats_waits.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/session.h"

namespace korvane::ministry {

// The module page (a failure only warns), then the form with its species
// combo ready.
base::Status openVaccineForm(Session& s, const ShotHook& shot, const AtsWaits& waits);

// Types the application date when one is given and proves it on the form.
base::Status setApplicationDate(Session& s, const std::string& raw, const ShotHook& shot,
                                const AtsWaits& waits);

// The species, the one animal and the owner's fields the ministry left empty.
base::Status placeAnimalAndOwner(Session& s, const AtsTourInput& in, const ShotHook& shot,
                                 const AtsWaits& waits);

}  // namespace korvane::ministry
