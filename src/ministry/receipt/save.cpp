#include "ministry/receipt/save.h"

#include "ministry/receipt/drug.h"

namespace korvane::ministry {

base::Status armSaveOrAbort(const ArmSaveFn&) {
  return base::fail(errStepUnavailable);
}

void clearSaveIntentIfFormIntact(Session&, const ArmSaveFn&, std::string_view, const SaveWaits&) {}

base::Status autoSave(Session&, const std::string&, const ShotHook&, const DryRunInput&,
                      const SaveWaits&) {
  return base::fail(errStepUnavailable);
}

base::Status awaitDoctorSave(Session&, const std::string&, const ShotHook&, const DryRunInput&,
                             const SaveWaits&) {
  return base::fail(errStepUnavailable);
}

base::Status readReceiptSerial(Session&, const std::string&, const ShotHook&, const DryRunInput&,
                               const SaveWaits&) {
  return base::fail(errStepUnavailable);
}

FlowOptions receiptFlowOptions(const FlowWaits& waits) {
  FlowOptions o;
  o.waits = waits;
  o.drug = drugStep(DrugWaits{.flow = waits});
  return o;
}

}  // namespace korvane::ministry
