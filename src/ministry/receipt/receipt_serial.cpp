#include "ministry/receipt/detail_page.h"
#include "ministry/receipt/save.h"

namespace korvane::ministry {

base::Status readReceiptSerial(Session& s, const std::string& treatISO, const ShotHook& shot,
                               const DryRunInput& in, const SaveWaits& waits) {
  return readDetailPage(s, rxDetailPage, treatISO, shot, in.RecordSerial, waits.settleGrace);
}

}  // namespace korvane::ministry
