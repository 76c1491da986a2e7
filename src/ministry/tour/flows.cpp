// The form flows the queue tour runs, by the submission's module.
#include <fmt/format.h>

#include "base/text.h"
#include "ministry/ats/ats_tour.h"
#include "ministry/receipt/dryrun.h"
#include "ministry/receipt/save.h"
#include "ministry/tour/flow_hooks.h"
#include "ministry/tour/heartbeat.h"
#include "ministry/tour/precheck.h"

namespace korvane::ministry {

base::Error unknownModuleError(std::string_view module) {
  return base::Error(
      fmt::format("tanınmayan bakanlık modülü {} — agent güncellenmeli", base::quote(module)));
}

FlowRunner defaultFlowRunner(const TourFlowWaits& waits) {
  return [waits](Session& s, const Submission& sub, const FlowHooks& hooks) -> base::Status {
    if (sub.MinistryModule == ModuleVaccine) {
      AtsTourInput in = AtsSubmissionToTour(sub);
      in.Mode = hooks.Mode;
      in.ArmSave = hooks.ArmSave;
      in.WarningRules = hooks.WarningRules;
      in.Acknowledged = hooks.Acknowledged;
      in.RecordSerial = hooks.RecordSerial;
      return AtsTour(s, std::string(atsShotDir), in, waits.ats);
    }
    if (!sub.MinistryModule.empty() && sub.MinistryModule != ModuleRx) {
      return base::fail(unknownModuleError(sub.MinistryModule));
    }
    DryRunInput in = SubmissionToDryRun(sub);
    in.Mode = hooks.Mode;
    in.ArmSave = hooks.ArmSave;
    in.WarningRules = hooks.WarningRules;
    in.Acknowledged = hooks.Acknowledged;
    in.RecordSerial = hooks.RecordSerial;
    return DryRun(s, std::string(rxShotDir), in, receiptFlowOptions(waits.rx));
  };
}

}  // namespace korvane::ministry
