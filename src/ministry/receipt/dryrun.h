// The e-Reçete form flow: DryRun fills the ministry's prescription form for
// one DryRunInput in the signed-in session, step by step, proving each step
// on the page before the next, and ends before the save button (dry run) or
// in the save step the caller supplies. Runs on the caller's thread; the
// only user of the session's main page while it runs.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "ministry/receipt/flow_waits.h"
#include "ministry/receipt/input.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/session.h"

namespace korvane::ministry {

// Backdating the treatment start further than this is refused by the ministry.
inline constexpr int ministryBackdateLimitDays = 5;

// The form's save button.
inline constexpr std::string_view rxSaveButtonSuffix = "btnInsert2";

// One drug line (with its dose) on the form: number from 1, the ISO
// treatment date (may be empty), the shot directory.
using DrugStep =
    std::function<base::Status(Session&, int number, const DryRunDrug&, const std::string& isoDate,
                               const std::string& shotDir, const ShotHook&)>;
// The end of an "auto" or "assisted" run: the save and the receipt read.
using SaveStep = std::function<base::Status(Session&, const DryRunInput&, const ShotHook&)>;

// What the flow is given besides the input: its waits and the steps that
// live in other files.
struct FlowOptions {
  FlowWaits waits;
  DrugStep drug;
  SaveStep autoSave;
  SaveStep awaitDoctorSave;
};

// Error of a run that names drugs or a saving mode whose step this build
// lacks.
inline const base::Error errStepUnavailable = base::Error::Sentinel("bu adım bu derlemede yok");

// The step screenshot hook: numbered PNG files "%02d-<step>.png" in `dir`;
// its log lines begin with `tag` (the vaccine tour passes its own).
ShotHook newShotHook(Session& s, const std::string& dir, std::chrono::milliseconds limit,
                     std::string_view tag = "[dryrun]");

// Fills the form. No error when the run reached its planned end (the dry
// stop, the species-only end without chip and tag, or the save step's
// success). Errors wrap ErrSessionLost, ErrStepTimeout or the save
// errors where those are the cause; the text is a sentence for staff.
base::Status DryRun(Session& s, const std::string& shotDir, const DryRunInput& in,
                    const FlowOptions& opts = {});

}  // namespace korvane::ministry
