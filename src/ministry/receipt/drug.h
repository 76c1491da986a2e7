// One drug line of the e-Reçete form: a new insert row of the drug grid,
// filled with a stock batch through the ministry's stock search window,
// its quantity typed and proved, the row committed and counted, and then
// the dose for that row. Run on the thread that owns the session.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "ministry/receipt/drug_waits.h"
#include "ministry/receipt/dryrun.h"
#include "ministry/receipt/input.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/session.h"

namespace korvane::ministry {

// The drug grid and its add-row button.
inline constexpr std::string_view rxDrugGridSuffix = "RadGridStock";
inline constexpr std::string_view rxDrugInsertSuffix =
    "RadGridStock_ctl00_ctl02_ctl00_InitInsertButton";

// `def` when `value` is blank, else `value` unchanged.
std::string orDefault(const std::string& value, const std::string& def);

// The product name in the drug grid's edit row, trimmed; empty when there
// is no edit row, it cannot be read, or it holds nothing.
std::string readSelectedProduct(Session& s);

// Enters drug number `number` (from 1). `isoDate` is the treatment start
// (may be empty: no expiry floor). The error is a sentence for staff.
base::Status dryRunDrug(Session& s, int number, const std::string& isoDate,
                        const std::string& shotDir, const ShotHook& shot, const DryRunDrug& drug,
                        const DrugWaits& waits = {});

// The form flow's drug step built on dryRunDrug with these waits.
DrugStep drugStep(const DrugWaits& waits = {});

}  // namespace korvane::ministry
