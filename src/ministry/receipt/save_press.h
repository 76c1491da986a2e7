// The pieces every save of a ministry document shares (prescription and
// vaccine certificate alike): the refusal while a warning stands, the hold
// the agent's own press keeps on the session, and the look for the detail
// page a saved document opens on. Run on the flow's thread.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"
#include "ministry/receipt/flow_waits.h"
#include "ministry/session.h"

namespace korvane::ministry {

// errWarningsNeedAck, logged as "<tag> ⛔ AUTO: N uyarı onay bekliyor →
// KAYDET'e BASILMADI (keys)", while the session holds blocked warnings;
// success when it holds none.
base::Status refuseBlockedWarnings(Session& s, std::string_view tag);

// While the agent itself presses save: the save-armed flag (the dialog
// handler may then accept the save confirmation) and a watch on the
// requests the press sends, both dropped on every way out so that a later
// check never judges by an earlier press.
class SavePress {
 public:
  explicit SavePress(Session& s);
  ~SavePress();
  SavePress(const SavePress&) = delete;
  SavePress& operator=(const SavePress&) = delete;

 private:
  Session& s_;
};

// Looks for a page whose address holds `urlSub` once per poll until `wait`
// has passed, reading notices at the first turn and then at least
// scanInterval apart; whether it came. Logs "<foundLine> (elapsed)" when it
// did.
bool awaitDetailPage(Session& s, std::string_view urlSub, std::string_view foundLine,
                     std::chrono::milliseconds wait, const SaveWaits& w);

}  // namespace korvane::ministry
