// What the queue tour hands to a form flow besides the submission, and the
// flows themselves: "ilac" (or empty) is the e-Reçete prescription flow,
// "asi" the ATS vaccine tour. The flows report what happened; only the tour
// decides, saves results and reports them. Plain records and functions;
// a runner runs on the thread that owns the session.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ministry/ats/ats_waits.h"
#include "ministry/client/records.h"
#include "ministry/receipt/flow_waits.h"
#include "ministry/session.h"

namespace korvane::ministry {

struct FlowHooks {
  std::string Mode;  // "auto", "assisted" or "dry"
  // Posts the save intent ("armed", "cleared") for the submission; an error
  // when the server did not record it.
  std::function<base::Status(std::string_view state)> ArmSave;
  // Auto mode only: the submission's rules and the warnings already approved.
  std::vector<WarningRule> WarningRules;
  std::vector<std::string> Acknowledged;
  // Makes the serial number durable as soon as it has been read.
  std::function<base::Status(const std::string& serial)> RecordSerial;
};

// Runs the flow of the submission's module on the open, signed-in session.
using FlowRunner = std::function<base::Status(Session&, const Submission&, const FlowHooks&)>;

// The waits of the flows; the defaults are the production values.
struct TourFlowWaits {
  FlowWaits rx;  // the prescription flow, its save step in rx.save
  AtsWaits ats;  // the vaccine tour
};

// The production flows with these waits.
FlowRunner defaultFlowRunner(const TourFlowWaits& waits = {});

// The error of a module this build does not know.
base::Error unknownModuleError(std::string_view module);

}  // namespace korvane::ministry
