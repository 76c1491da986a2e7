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
#include "ministry/receipt/save_press.h"
#include "ministry/request_watch.h"
#include "ministry/scripts.h"
#include "ministry/values.h"

namespace korvane::ministry {

namespace {

std::string saveButtonID() {
  return atsID(atsSaveSuffix);
}

}  // namespace

base::Status autoSaveVaccine(Session& s, const ShotHook& shot, const AtsTourInput& in,
                             const AtsWaits& waits) {
  const SaveWaits& w = waits.drug.flow.save;
  if (auto st = refuseBlockedWarnings(s, "[ats]"); !st) return st;
  if (auto st = armSaveOrAbort(in.ArmSave); !st) return st;
  s.pastSaveLine = true;
  // From before the press: a save still on its way when the wait ends must
  // keep the mark.
  SavePress press(s);
  base::logLine("[ats] 🤖 AUTO: KAYDET'e (Onayla — sayfanın EN ALTINDAKİ) AGENT basıyor…");
  if (auto clicked = evalStr(s, jsClickMain(saveButtonID())); !clicked) {
    return base::fail(base::Error::Wrap("KAYDET tıklanamadı: ", clicked.error()));
  }
  if (awaitDetailPage(s, atsDetailPage, w.autoSave, w))
    return readVaccineSerial(s, shot, in, waits);
  base::logf("[ats] ⛔ AUTO: {} içinde belge detay sayfasına geçilmedi (belge OLUŞMADI).",
             base::durationText(w.autoSave));
  clearSaveIntentIfFormIntact(s, in.ArmSave, saveButtonID(), atsDetailPage, afterLastLook(w));
  return base::fail(errAwaitSaveTimeout);
}

base::Status awaitVetVaccineSave(Session& s, const ShotHook& shot, const AtsTourInput& in,
                                 const AtsWaits& waits) {
  const SaveWaits& w = waits.drug.flow.save;
  if (auto st = armSaveOrAbort(in.ArmSave); !st) return st;
  s.pastSaveLine = true;
  SaveWatch watch(s);
  base::logf(
      "[ats] ⏳ ASSISTED: form hazır — KAYDET'e (Onayla) HEKİM basacak. En çok {} bekleniyor…",
      base::durationText(w.assisted));
  if (awaitDetailPage(s, atsDetailPage, w.assisted, w))
    return readVaccineSerial(s, shot, in, waits);
  if (auto why = saveMayHaveGone(s))
    return unverifiedAssistedSave(atsDetailPage, "aşı belgesi", *why);
  base::logf("[ats] ⛔ ASSISTED: {} içinde KAYDET'e basılmadı → tur sonlandırıldı (belge OLUŞMADI).",
             base::durationText(w.assisted));
  return base::fail(errAwaitSaveTimeout);
}

base::Status readVaccineSerial(Session& s, const ShotHook& shot, const AtsTourInput& in,
                               const AtsWaits& waits) {
  const auto date = normalizeMinistryDate(in.TreatmentDate);
  return readDetailPage(s, atsDetailPage, date ? date->iso : std::string(), shot, in.RecordSerial,
                        waits.drug.flow.save.settleGrace);
}

}  // namespace korvane::ministry
