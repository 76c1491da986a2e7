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
#include "ministry/receipt/save_press.h"
#include "ministry/request_watch.h"
#include "ministry/scripts.h"
#include "ministry/values.h"

namespace korvane::ministry {

namespace {

// "1" while the element with the id (the save button) is on the main page,
// else "0".
std::string jsSaveButtonPresent(std::string_view id) {
  return fmt::format("document.getElementById({}) ? \"1\" : \"0\"", cdp::jsString(id));
}

// Why it cannot be proven that the save press is over, or nothing when it
// is: a save request still on its way may yet create a document (and take
// the page away from the form), while the form is still on screen; one cut
// off on its way may have reached the ministry all the same. A page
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
    if (watch->failedPosts() > 0) {
      return fmt::format("kaydet isteği yarıda kesildi ({} istek) — bakanlığa ulaşmış olabilir",
                         watch->failedPosts());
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
                                 std::string_view saveButtonId, const DetailPage& detail,
                                 const SaveWaits& waits) {
  if (!armSave) return;
  const std::string_view tag = detail.tag;
  auto keep = [tag](std::string_view answer, std::string_view why) {
    base::logf(
        "{} ⚠️ kaydet işareti KORUNUYOR — belgenin oluşmadığı kanıtlanamadı "
        "(form kontrolü: {}, {})",
        tag, base::quote(answer), why);
  };
  if (auto moving = saveStillMoving(s, waits)) return keep("", *moving);
  auto checked = evalStr(s, jsSaveButtonPresent(saveButtonId));
  if (!checked) return keep("", checked.error().message());
  std::string answer(base::trimSpace(*checked));
  if (answer != "1") return keep(answer, "<nil>");
  // A post that ended just before the check may have led to the detail page.
  if (namedPageOpen(s, detail.pageName)) {
    return keep(answer, "detay sayfası açık — belge oluşmuş olabilir");
  }
  if (auto st = armSave("cleared"); !st) {
    base::logf("{} ⚠️ kaydet işareti temizlenemedi (iş doğrulama bekleyecek): {}", tag,
               st.error().message());
    return;
  }
  base::logf("{} ✓ kaydet işareti temizlendi — form ekranda, belge OLUŞMADI", tag);
}

base::Status autoSave(Session& s, const std::string& treatISO, const ShotHook& shot,
                      const DryRunInput& in, const SaveWaits& waits) {
  if (auto st = refuseBlockedWarnings(s, "[dryrun]"); !st) return st;
  if (auto st = armSaveOrAbort(in.ArmSave); !st) return st;

  s.pastSaveLine = true;
  const std::string button = rxID(rxSaveButtonSuffix);
  // From before the press: a save still on its way at the end of the wait
  // must keep the mark.
  SavePress press(s);
  base::logLine("[dryrun] 🤖 AUTO: KAYDET'e (Reçeteyi Onayla) AGENT basıyor…");
  auto clicked = evalStr(s, jsClickMain(button));
  if (!clicked) return base::fail(base::Error::Wrap("KAYDET tıklanamadı: ", clicked.error()));
  if (*clicked != "clicked") base::logf("[dryrun] ⚠ KAYDET tıklaması: {}", *clicked);

  if (awaitDetailPage(s, rxDetailPage, waits.autoSave, waits)) {
    return readReceiptSerial(s, treatISO, shot, in, waits);
  }
  base::logf("[dryrun] ⛔ AUTO: {} içinde detay sayfasına geçilmedi (reçete OLUŞMADI).",
             base::durationText(waits.autoSave));
  clearSaveIntentIfFormIntact(s, in.ArmSave, button, rxDetailPage, afterLastLook(waits));
  return base::fail(errAwaitSaveTimeout);
}

base::Status awaitDoctorSave(Session& s, const std::string& treatISO, const ShotHook& shot,
                             const DryRunInput& in, const SaveWaits& waits) {
  if (auto st = armSaveOrAbort(in.ArmSave); !st) return st;
  s.pastSaveLine = true;
  SaveWatch watch(s);
  base::logf(
      "[dryrun] ⏳ ASSISTED: form hazır — KAYDET'e (Reçeteyi Onayla) HEKİM basacak. En çok {} "
      "bekleniyor…",
      base::durationText(waits.assisted));
  if (awaitDetailPage(s, rxDetailPage, waits.assisted, waits)) {
    return readReceiptSerial(s, treatISO, shot, in, waits);
  }
  if (auto why = saveMayHaveGone(s)) return unverifiedAssistedSave(rxDetailPage, "reçete", *why);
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
