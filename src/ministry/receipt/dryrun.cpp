#include "ministry/receipt/dryrun.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "base/durable_file.h"
#include "base/log.h"
#include "base/text.h"
#include "ministry/errors.h"
#include "ministry/hosts.h"
#include "ministry/input.h"
#include "ministry/page_ops.h"
#include "ministry/postback.h"
#include "ministry/receipt/animal.h"
#include "ministry/receipt/combo.h"
#include "ministry/receipt/form_ids.h"
#include "ministry/receipt/form_scripts.h"
#include "ministry/receipt/owner_diagnosis.h"
#include "ministry/scripts.h"
#include "ministry/values.h"

namespace korvane::ministry {

namespace {

std::string appURL(std::string_view path) {
  return "https://" + std::string(hbsAppHost) + std::string(path);
}

void resetTour(Session& s, const DryRunInput& in) {
  s.clearNotes();
  s.serialNo.clear();
  s.pastSaveLine = false;
  s.blocked.clear();
  s.seenNotifications.clear();
  s.warningRules = in.WarningRules;
  s.acknowledged = in.Acknowledged;
  s.timer = std::make_unique<tourTimer>();
}

// Prints the timer's summary on every way out of a run.
struct summaryAtExit {
  Session& s;
  ~summaryAtExit() {
    if (s.timer) s.timer->summary();
  }
};

void dumpTree(Session& s, const std::string& shotDir) {
  auto dump = evalStr(s, jsDumpDiseaseTree(rxID("cbxDisease_i0_treeDisease")));
  if (!dump) {
    base::logf("[dryrun] ⚠ teşhis ağacı dökümü alınamadı: {}", dump.error().message());
    return;
  }
  if (dump->starts_with("no-")) {
    base::logf("[dryrun] ⚠ teşhis ağacı dökülemedi: {}", *dump);
    return;
  }
  auto path = (std::filesystem::path(shotDir) / diseaseTreeDumpName).string();
  if (auto st = base::replaceFile(path, *dump, {.mode = 0644}); !st) {
    base::logf("[dryrun] ⚠ teşhis ağacı yazılamadı: {}", st.error().message());
    return;
  }
  size_t lines = dump->empty() ? 0 : std::count(dump->begin(), dump->end(), '\n') + 1;
  base::logf("[dryrun] 🌳 teşhis ağacı döküldü ({} düğüm) → {}", lines, path);
}

// Steps 2 and 3: the module page, the form, the species combo ready.
base::Status openForm(Session& s, const ShotHook& shot, const FlowWaits& waits) {
  if (auto r = s.gotoAndURL(appURL(rxReceiptDefaultPath)); !r) {
    base::logf("[dryrun] ReceiptDefault açılamadı: {}", r.error().message());
    shoot(shot, s.page(), "receiptdefault-hata");
    return base::fail(base::Error::Wrap("reçete modülü açılamadı: ", r.error()));
  }
  auto landed = s.gotoAndURL(appURL(rxReceiptNewPath));
  if (!landed) {
    base::logf("[dryrun] ReceiptPageNew açılamadı: {}", landed.error().message());
    shoot(shot, s.page(), "receiptnew-hata");
    return base::fail(base::Error::Wrap("reçete formu açılamadı: ", landed.error()));
  }
  base::logf("[dryrun] yerleşilen URL: {}", *landed);
  if (landed->find("ReceiptPageNew") == std::string::npos) {
    base::logLine(
        "[dryrun] ⚠ ReceiptPageNew'e düşülemedi (muhtemelen SelectApplication seçimi gerekiyor). "
        "URL yukarıda.");
    shoot(shot, s.page(), "form-yerine-baska-sayfa");
    return base::fail(base::Error::WithCause(
        fmt::format("{}: reçete formuna düşülemedi (url: {})", ErrSessionLost.message(), *landed),
        ErrSessionLost));
  }
  if (auto ready = waitReady(s, rxID("cbxAnimalType"), waits.element); !ready) {
    base::logf(
        "[dryrun] ⚠ tür seçici (cbxAnimalType) bulunamadı: {} — form beklenenden farklı "
        "olabilir",
        ready.error().message());
    shoot(shot, s.page(), "form-tur-secici-yok");
    return base::fail(
        base::Error::Wrap("reçete formu beklenenden farklı: tür seçici yok: ", ready.error()));
  }
  base::logLine("[dryrun] ✓ reçete formu yüklendi (tür seçici hazır)");
  shoot(shot, s.page(), "form-yuklendi");
  return base::ok();
}

// Step 4: the treatment date; the ISO date, or empty when none was given.
base::Result<std::string> setTreatmentDate(Session& s, const std::string& raw, const ShotHook& shot,
                                           const FlowWaits& waits) {
  if (raw.empty()) {
    base::logLine(
        "[dryrun] tarih verilmedi (--ministry-date ile ver, ör 2026-07-16) → form bugüne düşer.");
    return std::string();
  }
  auto date = normalizeMinistryDate(raw);
  if (!date) {
    base::logf("[dryrun] ⚠ tarih ayrıştırılamadı ({}): {}", base::quote(raw),
               date.error().message());
    return base::fail(base::Error::Wrap(
        fmt::format("tedavi tarihi ayrıştırılamadı ({}): ", base::quote(raw)), date.error()));
  }
  if (int days = daysSince(date->iso); days > ministryBackdateLimitDays) {
    return base::fail(fmt::format(
        "tedavi tarihi {} gün önce — bakanlık en fazla {} gün geriye izin veriyor (tarihi "
        "güncelleyip yeniden gönderin)",
        days, ministryBackdateLimitDays));
  }
  base::logf("[dryrun] tedavi başlangıç tarihi yazılıyor: {}", date->screen);
  const std::string inputID = rxID("dpTreatmentStartDate_dateInput");
  if (auto typed = typeNative(s.page(), inputID, date->screen, waits.element, AfterTyping::tab);
      !typed) {
    base::logf("[dryrun] ⚠ tarih gerçek-tuş yazılamadı: {} — Telerik fallback",
               typed.error().message());
    if (auto set = evalStr(s, jsSetDate(rxID("dpTreatmentStartDate"), date->iso))) {
      base::logf("[dryrun] tarih Telerik set: {}", *set);
    }
  }
  if (auto pb = waitPostback(s, "tedavi tarihi"); !pb) return base::fail(pb.error());
  auto shown = evalStr(s, jsReadValue(inputID));
  std::string onScreen = shown ? std::string(base::trimSpace(*shown)) : "";
  if (!shown || onScreen != date->screen) {
    base::logf("[dryrun] ⚠ TARİH OTURMADI: istenen={}, ekranda={} (hata={}) — dry-run durduruldu.",
               date->screen, onScreen, shown ? std::string("<nil>") : shown.error().message());
    shoot(shot, s.page(), "tarih-oturmadi");
    return base::fail(fmt::format("tedavi tarihi oturmadı (istenen {}, ekranda {})", date->screen,
                                  base::quote(onScreen)));
  }
  base::logf("[dryrun] ✓ tedavi başlangıç tarihi = {}", date->screen);
  shoot(shot, s.page(), "tarih-secildi");
  return date->iso;
}

base::Status pickSpecies(Session& s, std::string species, const ShotHook& shot,
                         const FlowWaits& waits) {
  if (species.empty()) {
    species = "Köpek";
    base::logf(
        "[dryrun] tür verilmedi → varsayılan '{}' (değiştirmek için --ministry-species Kedi)",
        species);
  }
  base::logf("[dryrun] hayvan türü seçiliyor: {}", species);
  if (!selectCombo(s, rxID("cbxAnimalType"), species, "Hayvan Türü", waits)) {
    base::logLine(
        "[dryrun]   → Tür seçilemedi; yukarıdaki 'mevcut' listeden doğru adı --ministry-species "
        "ile ver.");
    shoot(shot, s.page(), "tur-secilemedi");
    return base::fail(fmt::format("hayvan türü seçilemedi: {}", base::quote(species)));
  }
  if (auto pb = waitPostback(s, "hayvan türü"); !pb) return pb;
  shoot(shot, s.page(), "tur-secildi");
  return base::ok();
}

constexpr std::string_view kLookAtScreen =
    "[dryrun]   → Bu tür için farklı bir hayvan bölümü olabilir. Ekrana bak.";

// Steps 6 to 8. `done` is set when the run ends after the species.
base::Status placeAnimal(Session& s, const DryRunInput& in, const ShotHook& shot,
                         const FlowWaits& waits, bool& done) {
  auto plan = planAnimalLookup(in.ChipNo, in.SystemTagID);
  if (!plan) {
    if (auto ready = waitReady(s, rxAnimalScreens.chipButtonID, waits.element); !ready) {
      base::logf("[dryrun] ⚠ tür seçildi ama hayvan-ekle butonu çıkmadı: {}",
                 ready.error().message());
      base::logLine(kLookAtScreen);
      shoot(shot, s.page(), "hayvan-butonu-yok-tur-sonrasi");
      return base::fail(base::Error::Wrap("hayvan-ekle butonu çıkmadı: ", ready.error()));
    }
    base::logLine("[dryrun] çip/küpe verilmedi → tür seçili, form hazır. Hayvan aramak için");
    base::logLine("[dryrun]   --ministry-chip <çip no>  veya  --ministry-tag <Kd34/190828> ver.");
    done = true;
    return base::ok();
  }
  if (auto ready = waitReady(s, plan->buttonID, waits.element); !ready) {
    base::logf("[dryrun] ⚠ tür seçildi ama {} butonu çıkmadı: {}", base::quote(plan->buttonLabel),
               ready.error().message());
    base::logLine(kLookAtScreen);
    shoot(shot, s.page(), "hayvan-butonu-yok-tur-sonrasi");
    return base::fail(base::Error::Wrap(
        fmt::format("{} butonu çıkmadı: ", base::quote(plan->buttonLabel)), ready.error()));
  }
  base::logf("[dryrun] ✓ hayvan-ekle butonu hazır ({})", plan->buttonLabel);
  if (!dryRunAnimal(s, shot, *plan, waits)) {
    base::logLine("[dryrun] ⛔ hayvan adımı başarısız → sonraki adımlar (teşhis/ilaç/doz) ATLANDI.");
    return base::fail("hayvan bulunamadı/aktarılamadı");
  }
  return base::ok();
}

base::Status runDrugs(Session& s, const DryRunInput& in, const std::string& iso,
                      const std::string& shotDir, const ShotHook& shot, const FlowOptions& opts) {
  if (in.Drugs.empty()) {
    base::logLine("[dryrun] ilaç verilmedi (--ministry-drug ile ver, ör: combo) → atlandı.");
    return base::ok();
  }
  int n = static_cast<int>(in.Drugs.size());
  for (int i = 1; i <= n; ++i) {
    const DryRunDrug& d = in.Drugs[static_cast<size_t>(i - 1)];
    base::logf("[dryrun] ───── İLAÇ {}/{} ─────", i, n);
    base::Status st = opts.drug ? opts.drug(s, i, d, iso, shotDir, shot)
                                : base::Status(base::fail(errStepUnavailable));
    if (!st) {
      base::logf("[dryrun] ⛔ ilaç {}/{} başarısız → reçete DURDURULDU: {}", i, n,
                 st.error().message());
      return base::fail(base::Error::Wrap(fmt::format("ilaç {} ({}): ", i, d.Search), st.error()));
    }
  }
  return base::ok();
}

base::Status finish(Session& s, const DryRunInput& in, const ShotHook& shot,
                    const FlowOptions& opts) {
  base::logLine("[dryrun] ✓ tüm adımlar doğrulandı — form KAYDET'e hazır.");
  if (in.Mode == TourAuto) {
    return opts.autoSave ? opts.autoSave(s, in, shot)
                         : base::Status(base::fail(errStepUnavailable));
  }
  if (in.Mode == TourAssisted) {
    return opts.awaitDoctorSave ? opts.awaitDoctorSave(s, in, shot)
                                : base::Status(base::fail(errStepUnavailable));
  }
  base::logf("[dryrun] ⛔ KAYDET (btnInsert2={}) BASILMADI — dry-run burada durur.",
             rxID(rxSaveButtonSuffix));
  base::logLine("[dryrun]    Sonraki artım: gerçek Kaydet + çift-kayıt doğrulaması (E).");
  return base::ok();
}

}  // namespace

ShotHook newShotHook(Session& s, const std::string& dir, std::chrono::milliseconds limit,
                     std::string_view tag) {
  auto counter = std::make_shared<int>(0);
  (void)s;
  return [counter, dir, limit, tag = std::string(tag)](const PageContext& page,
                                                       const std::string& step) {
    int n = ++*counter;
    auto png = page.page.screenshot(page.within(limit));
    if (!png) {
      base::logf("{} görüntü alınamadı ({}): {}", tag, step, png.error().message());
      return;
    }
    auto path = (std::filesystem::path(dir) / fmt::format("{:02d}-{}.png", n, step)).string();
    if (auto st = base::replaceFile(path, *png, {.mode = 0644}); !st) {
      base::logf("{} görüntü yazılamadı: {}", tag, st.error().message());
      return;
    }
    base::logf("{} 📸 {}", tag, path);
  };
}

base::Status DryRun(Session& s, const std::string& shotDir, const DryRunInput& in,
                    const FlowOptions& opts) {
  const FlowWaits& waits = opts.waits;
  std::error_code ec;
  if (std::filesystem::create_directories(shotDir, ec)) ::chmod(shotDir.c_str(), 0755);
  if (ec) base::logf("[dryrun] görüntü dizini oluşturulamadı: {}", ec.message());
  resetTour(s, in);
  summaryAtExit summary{s};
  ShotHook shot = newShotHook(s, shotDir, waits.screenshot);
  base::logLine("[dryrun] reçete modülüne gidiliyor (ReceiptDefault)…");

  if (auto st = openForm(s, shot, waits); !st) return st;
  auto iso = setTreatmentDate(s, in.TreatmentDate, shot, waits);
  if (!iso) return base::fail(iso.error());
  if (auto st = pickSpecies(s, in.Species, shot, waits); !st) return st;
  bool speciesOnly = false;
  if (auto st = placeAnimal(s, in, shot, waits, speciesOnly); !st || speciesOnly) return st;

  fillOwnerFieldsIfEmpty(s, rxOwnerFields.nameID, rxOwnerFields.addressID, rxOwnerFields.tcID,
                         in.OwnerName, in.OwnerAddress, waits);

  auto opened = evalStr(s, jsClickByID(rxID("cbxDisease_Arrow")));
  base::logf("[dryrun] teşhis dropdown: {}", opened ? *opened : opened.error().message());
  s.page().ctx.sleepFor(waits.diseaseOpen);
  dumpTree(s, shotDir);
  closeDiseaseCombo(s);

  if (in.Diagnoses.empty()) {
    base::logLine(
        "[dryrun] teşhis verilmedi (--ministry-diagnosis ile ver, TEKRARLANABİLİR) → "
        "atlandı.");
  }
  int n = static_cast<int>(in.Diagnoses.size());
  for (int i = 1; i <= n; ++i) {
    const auto& d = in.Diagnoses[static_cast<size_t>(i - 1)];
    if (auto st = dryRunDiagnosis(s, d.Path, d.NodeValue, i, n, shotDir, shot, waits); !st)
      return st;
  }
  if (auto st = runDrugs(s, in, *iso, shotDir, shot, opts); !st) return st;
  return finish(s, in, shot, opts);
}

}  // namespace korvane::ministry
