#include "ministry/ats/ats_save.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/ats/ats_ids.h"
#include "ministry/errors.h"
#include "ministry/page_ops.h"
#include "ministry/popup.h"
#include "ministry/receipt/detail_page.h"
#include "ministry/receipt/save.h"
#include "ministry/request_watch.h"
#include "ministry/scripts.h"
#include "ministry/values.h"

namespace korvane::ministry {

using Clock = std::chrono::steady_clock;

namespace {

// Clears the save-armed flag on every way out.
struct saveArmedScope {
  Session& s;
  explicit saveArmedScope(Session& session) : s(session) { s.setSaveArmed(true); }
  ~saveArmedScope() { s.setSaveArmed(false); }
  saveArmedScope(const saveArmedScope&) = delete;
  saveArmedScope& operator=(const saveArmedScope&) = delete;
};

// The save watch of one press, dropped on every way out so that a later
// check never judges by an earlier press's requests.
struct saveWatchScope {
  Session& s;
  explicit saveWatchScope(Session& session) : s(session) { watchSaveRequests(s); }
  ~saveWatchScope() { s.saveRequests.reset(); }
  saveWatchScope(const saveWatchScope&) = delete;
  saveWatchScope& operator=(const saveWatchScope&) = delete;
};

// Looks for the detail page once per poll until `wait` has passed, reading
// notifications at least scanInterval apart; whether it came.
bool awaitDetailPage(Session& s, std::chrono::milliseconds wait, const SaveWaits& w) {
  auto start = Clock::now();
  auto lastScan = start - w.scanInterval;
  for (;;) {
    auto now = Clock::now();
    if (popupOpen(s, std::string(atsDetailURLSub))) {
      base::logf(
          "[ats] ✓ kayıt algılandı — belge detay sayfasına geçildi ({})",
          base::durationText(std::chrono::duration_cast<std::chrono::milliseconds>(now - start)));
      s.scanIfIdle("kaydet sonrası");
      return true;
    }
    if (now - start >= wait) return false;
    // While a form post waits for its answer the page answers no script:
    // reading notifications then would only hold up the look.
    bool posting = s.saveRequests && s.saveRequests->pending() > 0;
    if (now - lastScan >= w.scanInterval && !posting) {
      s.scanIfIdle("kaydet sonrası");
      lastScan = now;
    }
    if (!s.page().ctx.sleepFor(w.poll)) return false;
  }
}

std::string saveButtonID() {
  return atsID(atsSaveSuffix);
}

}  // namespace

base::Status autoSaveVaccine(Session& s, const ShotHook& shot, const AtsTourInput& in,
                             const AtsWaits& waits) {
  const SaveWaits& w = waits.drug.flow.save;
  if (!s.blocked.empty()) {
    std::string keys;
    for (const auto& b : s.blocked)
      keys += (keys.empty() ? "" : ", ") + b.Key;
    base::logf("[ats] ⛔ AUTO: {} uyarı onay bekliyor → KAYDET'e BASILMADI ({})", s.blocked.size(),
               keys);
    return base::fail(errWarningsNeedAck);
  }
  if (auto st = armSaveOrAbort(in.ArmSave); !st) return st;
  s.pastSaveLine = true;
  saveArmedScope armed(s);
  // From before the press: a save still on its way when the wait ends must
  // keep the mark.
  saveWatchScope watch(s);
  base::logLine("[ats] 🤖 AUTO: KAYDET'e (Onayla — sayfanın EN ALTINDAKİ) AGENT basıyor…");
  if (auto clicked = evalStr(s, jsClickMain(saveButtonID())); !clicked) {
    return base::fail(base::Error::Wrap("KAYDET tıklanamadı: ", clicked.error()));
  }
  if (awaitDetailPage(s, w.autoSave, w)) return readVaccineSerial(s, shot, in, waits);
  base::logf("[ats] ⛔ AUTO: {} içinde belge detay sayfasına geçilmedi (belge OLUŞMADI).",
             base::durationText(w.autoSave));
  clearSaveIntentIfFormIntact(s, in.ArmSave, saveButtonID(), w);
  return base::fail(errAwaitSaveTimeout);
}

base::Status awaitVetVaccineSave(Session& s, const ShotHook& shot, const AtsTourInput& in,
                                 const AtsWaits& waits) {
  const SaveWaits& w = waits.drug.flow.save;
  if (auto st = armSaveOrAbort(in.ArmSave); !st) return st;
  s.pastSaveLine = true;
  base::logf(
      "[ats] ⏳ ASSISTED: form hazır — KAYDET'e (Onayla) HEKİM basacak. En çok {} bekleniyor…",
      base::durationText(w.assisted));
  if (awaitDetailPage(s, w.assisted, w)) return readVaccineSerial(s, shot, in, waits);
  base::logf("[ats] ⛔ ASSISTED: {} içinde KAYDET'e basılmadı → tur sonlandırıldı (belge OLUŞMADI).",
             base::durationText(w.assisted));
  return base::fail(errAwaitSaveTimeout);
}

base::Status readVaccineSerial(Session& s, const ShotHook& shot, const AtsTourInput& in,
                               const AtsWaits& waits) {
  static constexpr DetailPage certificate{.tag = "[ats]",
                                          .shot = "belge-kaydedildi",
                                          .serialID = atsDetailSerialID,
                                          .dateID = atsDetailDateID,
                                          .numberWord = "belge no",
                                          .dateWord = "uygulama",
                                          .doneLine = "✅ AŞI BELGESİ KESİLDİ — Belge No: "};
  const auto date = normalizeMinistryDate(in.TreatmentDate);
  return readDetailPage(s, certificate, date ? date->iso : std::string(), shot, in.RecordSerial,
                        waits.drug.flow.save.settleGrace);
}

}  // namespace korvane::ministry
