// The owner block and the diagnoses of the e-Reçete form: completing owner
// fields the ministry left empty, and ticking, adding and proving each
// diagnosis in the disease tree and the list of added diagnoses. Run on the
// thread that owns the session.
#pragma once

#include <string>

#include "base/error.h"
#include "ministry/receipt/flow_waits.h"
#include "ministry/receipt/form_ids.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/session.h"

namespace korvane::ministry {

// Types the owner's name and address into the fields the ministry left
// empty (never over the ministry's values) and looks at the identity
// field without writing it. Reports in the log and the notes; never fails.
void fillOwnerFieldsIfEmpty(Session& s, const std::string& nameID, const std::string& addressID,
                            const std::string& tcID, const std::string& ownerName,
                            const std::string& ownerAddress, const FlowWaits& waits = {});

// Ticks one node by its value (when given) or its path, with one retry
// after opening the combo when the tree is not built. The script's answer:
// "checked:<parent > node>" on success; other answers come without error.
base::Result<std::string> checkDiseaseNode(Session& s, const std::string& path,
                                           const std::string& nodeValue,
                                           const FlowWaits& waits = {});

// Diagnosis `number` of `total`: unticks the tree, ticks the node, presses
// the add button and proves the entry in the list of added diagnoses.
base::Status dryRunDiagnosis(Session& s, const std::string& path, const std::string& nodeValue,
                             int number, int total, const std::string& shotDir,
                             const ShotHook& shot, const FlowWaits& waits = {});

// Closes the disease combo's drop-down when it is open, so that it lies over
// nothing the next steps click natively.
void closeDiseaseCombo(Session& s);

// The tree dump file written into the shot directory.
inline constexpr std::string_view diseaseTreeDumpName = "teshis-agaci.txt";

}  // namespace korvane::ministry
