// The pieces every save of a ministry document shares (prescription and
// vaccine certificate alike): the refusal while a warning stands, the watch
// on the requests a save sends, the hold the agent's own press keeps on the
// session, and the look for the detail page a saved document opens on. Run
// on the flow's thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ministry/receipt/detail_page.h"
#include "ministry/receipt/flow_waits.h"
#include "ministry/session.h"

namespace korvane::ministry {

// errWarningsNeedAck, logged as "<tag> ⛔ AUTO: N uyarı onay bekliyor →
// KAYDET'e BASILMADI (keys)", while the session holds blocked warnings;
// success when it holds none.
base::Status refuseBlockedWarnings(Session& s, std::string_view tag);

// A watch on the requests of the main page (the session's saveRequests)
// from before a save can be pressed, by the agent or by the veterinarian,
// dropped on every way out so that a later check never judges by an
// earlier save.
class SaveWatch {
 public:
  explicit SaveWatch(Session& s);
  ~SaveWatch();
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

 private:
  Session& s_;
};

// While the agent itself presses save: the save watch and the save-armed
// flag (the dialog handler may then accept the save confirmation).
class SavePress {
 public:
  explicit SavePress(Session& s);
  ~SavePress();
  SavePress(const SavePress&) = delete;
  SavePress& operator=(const SavePress&) = delete;

 private:
  SaveWatch watch_;
  Session& s_;
};

// Looks for the detail page once per poll until `wait` has passed, reading
// notices at the first turn and then at least scanInterval apart. When the
// wait has run out, a save request still on its way is given up to
// w.inFlight to end and the page is looked for once more: a save pressed at
// the last moment must not be taken for none. Whether the page came; logs
// "<tag> <foundLine> (elapsed)" when it did.
bool awaitDetailPage(Session& s, const DetailPage& page, std::chrono::milliseconds wait,
                     const SaveWaits& w);

// The waits for a check right after awaitDetailPage ran out: its last look
// gave the requests on their way their time already.
SaveWaits afterLastLook(SaveWaits w);

// Why a save may have gone to the ministry although no detail page came:
// the save watch saw a request of the form (or a post of it failed), or
// there is no working watch to tell. Nothing when the form sent nothing.
std::optional<std::string> saveMayHaveGone(const Session& s);

// The end of the veterinarian's wait when the save may have gone (`why`,
// from saveMayHaveGone) without a detail page: logged under the page's tag
// with the document's word ("reçete", "aşı belgesi"); errSaveUnverified.
base::Status unverifiedAssistedSave(const DetailPage& page, std::string_view document,
                                    const std::string& why);

}  // namespace korvane::ministry
