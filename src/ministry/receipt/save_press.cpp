#include "ministry/receipt/save_press.h"

#include <string>
#include <vector>

#include <fmt/format.h>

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

SaveWatch::SaveWatch(Session& s) : s_(s) {
  watchSaveRequests(s_);
}

SaveWatch::~SaveWatch() {
  s_.saveRequests.reset();
}

SavePress::SavePress(Session& s) : watch_(s), s_(s) {
  s_.setSaveArmed(true);
}

SavePress::~SavePress() {
  s_.setSaveArmed(false);
}

bool awaitDetailPage(Session& s, const DetailPage& page, std::chrono::milliseconds wait,
                     const SaveWaits& w) {
  const auto start = Clock::now();
  auto found = [&] {
    base::logf("{} {} ({})", page.tag, page.foundLine,
               base::durationText(
                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)));
    s.scanIfIdle("kaydet sonrası");
    return true;
  };
  auto lastScan = start - w.scanInterval;
  for (;;) {
    const auto now = Clock::now();
    if (namedPageOpen(s, page.pageName)) return found();
    if (now - start >= wait) break;
    // While a form post waits for its answer the page answers no script:
    // reading notices then would only hold up the look for the detail page.
    const bool posting = s.saveRequests && s.saveRequests->pending() > 0;
    if (now - lastScan >= w.scanInterval && !posting) {
      s.scanIfIdle("kaydet sonrası");
      lastScan = now;
    }
    if (!s.page().ctx.sleepFor(w.poll)) return false;
  }
  // A save pressed in the last moments may still be on its way to the page
  // that proves it.
  if (auto watch = s.saveRequests; watch && watch->pending() > 0) {
    watch->settled(s.page(), w.inFlight);
  }
  if (namedPageOpen(s, page.pageName)) return found();
  return false;
}

SaveWaits afterLastLook(SaveWaits w) {
  w.inFlight = std::chrono::milliseconds(0);
  return w;
}

std::optional<std::string> saveMayHaveGone(const Session& s) {
  auto watch = s.saveRequests;
  if (!watch || !watch->watching()) return std::string("kaydet isteği izlenemedi");
  if (watch->pending() > 0) return fmt::format("{} istek hâlâ yolda", watch->pending());
  if (watch->failedPosts() > 0) {
    return fmt::format("{} istek yarıda kesildi", watch->failedPosts());
  }
  if (watch->seen() > 0) return fmt::format("formdan {} istek gönderildi", watch->seen());
  return std::nullopt;
}

base::Status unverifiedAssistedSave(const DetailPage& page, std::string_view document,
                                    const std::string& why) {
  base::logf(
      "{} ⛔ ASSISTED: KAYDET isteği gitmiş olabilir ({}) ama detay sayfası gelmedi → kaydet "
      "işareti KORUNUYOR, {} bakanlıktan kontrol edilmeli.",
      page.tag, why, document);
  return base::fail(base::Error::WithCause(fmt::format("{} ({})", errSaveUnverified.message(), why),
                                           errSaveUnverified));
}

}  // namespace korvane::ministry
