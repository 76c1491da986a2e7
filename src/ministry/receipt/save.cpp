#include "ministry/receipt/save.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "cdp/page.h"
#include "ministry/errors.h"
#include "ministry/page_ops.h"
#include "ministry/popup.h"
#include "ministry/receipt/drug.h"
#include "ministry/receipt/form_ids.h"
#include "ministry/request_watch.h"
#include "ministry/scripts.h"
#include "ministry/values.h"

namespace korvane::ministry {

using Clock = std::chrono::steady_clock;

namespace {

// The save-armed flag, set while the agent itself is pressing save and
// cleared on every way out.
struct saveArmedScope {
  Session& s;
  explicit saveArmedScope(Session& session) : s(session) { s.setSaveArmed(true); }
  ~saveArmedScope() { s.setSaveArmed(false); }
  saveArmedScope(const saveArmedScope&) = delete;
  saveArmedScope& operator=(const saveArmedScope&) = delete;
};

// "1" while the element with the id (the save button) is on the main page,
// else "0".
std::string jsSaveButtonPresent(std::string_view id) {
  return fmt::format("document.getElementById({}) ? \"1\" : \"0\"", cdp::jsString(id));
}

// The save watch of one press, dropped on every way out so that a later
// check never judges by an earlier press's requests.
struct saveWatchScope {
  Session& s;
  explicit saveWatchScope(Session& session) : s(session) { watchSaveRequests(s); }
  ~saveWatchScope() { s.saveRequests.reset(); }
  saveWatchScope(const saveWatchScope&) = delete;
  saveWatchScope& operator=(const saveWatchScope&) = delete;
};

std::string elapsedText(Clock::duration d) {
  return base::durationText(std::chrono::duration_cast<std::chrono::milliseconds>(d));
}

// Looks for the receipt detail page once per poll until `wait` has passed,
// reading notices at the first turn and then at least scanInterval apart;
// whether it came.
bool awaitDetailPage(Session& s, std::chrono::milliseconds wait, const SaveWaits& w) {
  auto start = Clock::now();
  auto lastScan = start - w.scanInterval;
  for (;;) {
    auto now = Clock::now();
    if (popupOpen(s, std::string(rxDetailPageURLSub))) {
      base::logf("[dryrun] ✓ kayıt algılandı — detay sayfasına geçildi ({})",
                 elapsedText(now - start));
      s.scanIfIdle("kaydet sonrası");
      return true;
    }
    if (now - start >= wait) return false;
    // While a form post waits for its answer the page answers no script:
    // reading notices then would only hold up the look for the detail page.
    bool posting = s.saveRequests && s.saveRequests->pending() > 0;
    if (now - lastScan >= w.scanInterval && !posting) {
      s.scanIfIdle("kaydet sonrası");
      lastScan = now;
    }
    if (!s.page().ctx.sleepFor(w.poll)) return false;
  }
}

// Why it cannot be proven that the save press is over, or nothing when it
// is: a save request still on its way may yet create a document (and take
// the page away from the form), while the form is still on screen. A page
// whose form post waits for its answer answers no script, so the watch is
// asked before the page. Without a watch armed before the press only the
// page's own state can be read.
std::optional<std::string> saveStillMoving(Session& s, const SaveWaits& w) {
  const PageContext& pc = s.page();
  if (auto watch = s.saveRequests) {
    if (!watch->watching()) return "kaydet isteği izlenemedi (ağ olayları kapalı)";
    if (!watch->settled(pc, w.inFlight)) {
      return fmt::format("kaydet isteği hâlâ yolda ({} istek bitmedi)", watch->pending());
    }
    return std::nullopt;
  }
  auto state = fireJSResult(pc, "document.readyState", pageReadLimit);
  if (!state || *state != "complete") {
    return fmt::format("sayfa yüklenmesi bitmedi (readyState={})",
                       base::quote(state ? *state : "?"));
  }
  auto pb = fireJSResult(pc, jsPostbackProbe(), pageReadLimit);
  if (pb && *pb == "busy") return std::string("sayfa isteği sürüyor (postback)");
  return std::nullopt;
}

// The ISO date of the input's treatment date; empty when none was given or
// it does not read as one (the flow refused that case before the save).
std::string treatmentISO(const DryRunInput& in) {
  if (in.TreatmentDate.empty()) return "";
  auto d = normalizeMinistryDate(in.TreatmentDate);
  return d ? d->iso : "";
}

}  // namespace

base::Status armSaveOrAbort(const ArmSaveFn& armSave) {
  if (!armSave) return base::ok();
  if (auto st = armSave("armed"); !st) {
    return base::fail(base::Error::Wrap(
        "kaydet işareti yazılamadı → KAYDET'e BASILMADI (mükerrer belge riski): ", st.error()));
  }
  return base::ok();
}

void clearSaveIntentIfFormIntact(Session& s, const ArmSaveFn& armSave,
                                 std::string_view saveButtonId, const SaveWaits& waits) {
  if (!armSave) return;
  auto keep = [](std::string_view answer, std::string_view why) {
    base::logf(
        "[dryrun] ⚠️ kaydet işareti KORUNUYOR — belgenin oluşmadığı kanıtlanamadı "
        "(form kontrolü: {}, {})",
        base::quote(answer), why);
  };
  if (auto moving = saveStillMoving(s, waits)) return keep("", *moving);
  auto checked = evalStr(s, jsSaveButtonPresent(saveButtonId));
  if (!checked) return keep("", checked.error().message());
  std::string answer(base::trimSpace(*checked));
  if (answer != "1") return keep(answer, "<nil>");
  // A post that ended just before the check may have led to the detail page.
  if (popupOpen(s, std::string(rxDetailPageURLSub))) {
    return keep(answer, "detay sayfası açık — belge oluşmuş olabilir");
  }
  if (auto st = armSave("cleared"); !st) {
    base::logf("[dryrun] ⚠️ kaydet işareti temizlenemedi (iş doğrulama bekleyecek): {}",
               st.error().message());
    return;
  }
  base::logLine("[dryrun] ✓ kaydet işareti temizlendi — form ekranda, belge OLUŞMADI");
}

base::Status autoSave(Session& s, const std::string& treatISO, const ShotHook& shot,
                      const DryRunInput& in, const SaveWaits& waits) {
  if (!s.blocked.empty()) {
    std::vector<std::string> keys;
    for (const auto& b : s.blocked)
      keys.push_back(b.Key);
    base::logf("[dryrun] ⛔ AUTO: {} uyarı onay bekliyor → KAYDET'e BASILMADI ({})",
               s.blocked.size(), base::join(keys, ", "));
    return base::fail(errWarningsNeedAck);
  }
  if (auto st = armSaveOrAbort(in.ArmSave); !st) return st;

  s.pastSaveLine = true;
  saveArmedScope armed(s);
  const std::string button = rxID(rxSaveButtonSuffix);
  // From before the press: a save still on its way at the end of the wait
  // must keep the mark.
  saveWatchScope watch(s);
  base::logLine("[dryrun] 🤖 AUTO: KAYDET'e (Reçeteyi Onayla) AGENT basıyor…");
  auto clicked = evalStr(s, jsClickMain(button));
  if (!clicked) return base::fail(base::Error::Wrap("KAYDET tıklanamadı: ", clicked.error()));
  if (*clicked != "clicked") base::logf("[dryrun] ⚠ KAYDET tıklaması: {}", *clicked);

  if (awaitDetailPage(s, waits.autoSave, waits)) {
    return readReceiptSerial(s, treatISO, shot, in, waits);
  }
  base::logf("[dryrun] ⛔ AUTO: {} içinde detay sayfasına geçilmedi (reçete OLUŞMADI).",
             base::durationText(waits.autoSave));
  clearSaveIntentIfFormIntact(s, in.ArmSave, button, waits);
  return base::fail(errAwaitSaveTimeout);
}

base::Status awaitDoctorSave(Session& s, const std::string& treatISO, const ShotHook& shot,
                             const DryRunInput& in, const SaveWaits& waits) {
  if (auto st = armSaveOrAbort(in.ArmSave); !st) return st;
  s.pastSaveLine = true;
  base::logf(
      "[dryrun] ⏳ ASSISTED: form hazır — KAYDET'e (Reçeteyi Onayla) HEKİM basacak. En çok {} "
      "bekleniyor…",
      base::durationText(waits.assisted));
  if (awaitDetailPage(s, waits.assisted, waits)) {
    return readReceiptSerial(s, treatISO, shot, in, waits);
  }
  base::logf(
      "[dryrun] ⛔ ASSISTED: {} içinde KAYDET'e basılmadı → tur sonlandırıldı (reçete OLUŞMADI).",
      base::durationText(waits.assisted));
  return base::fail(errAwaitSaveTimeout);
}

FlowOptions receiptFlowOptions(const FlowWaits& waits) {
  FlowOptions o;
  o.waits = waits;
  o.drug = drugStep(DrugWaits{.flow = waits});
  SaveWaits save = waits.save;
  o.autoSave = [save](Session& s, const DryRunInput& in, const ShotHook& shot) {
    return autoSave(s, treatmentISO(in), shot, in, save);
  };
  o.awaitDoctorSave = [save](Session& s, const DryRunInput& in, const ShotHook& shot) {
    return awaitDoctorSave(s, treatmentISO(in), shot, in, save);
  };
  return o;
}

}  // namespace korvane::ministry
