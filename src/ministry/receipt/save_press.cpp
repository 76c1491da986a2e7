#include "ministry/receipt/save_press.h"

#include <string>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "ministry/errors.h"
#include "ministry/popup.h"
#include "ministry/request_watch.h"

namespace korvane::ministry {

using Clock = std::chrono::steady_clock;

base::Status refuseBlockedWarnings(Session& s, std::string_view tag) {
  if (s.blocked.empty()) return base::ok();
  std::vector<std::string> keys;
  for (const auto& b : s.blocked)
    keys.push_back(b.Key);
  base::logf("{} ⛔ AUTO: {} uyarı onay bekliyor → KAYDET'e BASILMADI ({})", tag, s.blocked.size(),
             base::join(keys, ", "));
  return base::fail(errWarningsNeedAck);
}

SavePress::SavePress(Session& s) : s_(s) {
  s_.setSaveArmed(true);
  watchSaveRequests(s_);
}

SavePress::~SavePress() {
  s_.saveRequests.reset();
  s_.setSaveArmed(false);
}

bool awaitDetailPage(Session& s, std::string_view urlSub, std::string_view foundLine,
                     std::chrono::milliseconds wait, const SaveWaits& w) {
  const auto start = Clock::now();
  auto lastScan = start - w.scanInterval;
  for (;;) {
    const auto now = Clock::now();
    if (popupOpen(s, std::string(urlSub))) {
      base::logf(
          "{} ({})", foundLine,
          base::durationText(std::chrono::duration_cast<std::chrono::milliseconds>(now - start)));
      s.scanIfIdle("kaydet sonrası");
      return true;
    }
    if (now - start >= wait) return false;
    // While a form post waits for its answer the page answers no script:
    // reading notices then would only hold up the look for the detail page.
    const bool posting = s.saveRequests && s.saveRequests->pending() > 0;
    if (now - lastScan >= w.scanInterval && !posting) {
      s.scanIfIdle("kaydet sonrası");
      lastScan = now;
    }
    if (!s.page().ctx.sleepFor(w.poll)) return false;
  }
}

}  // namespace korvane::ministry
