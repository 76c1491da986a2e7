#include "ministry/receipt/animal.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/text.h"
#include "ministry/input.h"
#include "ministry/net_watch.h"
#include "ministry/page_ops.h"
#include "ministry/popup.h"
#include "ministry/receipt/form_scripts.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

std::optional<animalLookup> planAnimalLookup(std::string_view chip, std::string_view tag,
                                             const animalScreens& sc) {
  auto c = base::trimSpace(chip);
  auto t = base::trimSpace(tag);
  if (!c.empty()) {
    return animalLookup{.kind = "chip",
                        .value = std::string(c),
                        .label = "mikroçip no",
                        .buttonLabel = "PetVet'ten Hayvan Ara ve Ekle",
                        .buttonID = sc.chipButtonID,
                        .urlSub = sc.chipURLSub,
                        .fieldID = sc.chipPrefix + "txtChipNo",
                        .searchID = sc.chipPrefix + "btnSearch",
                        .gridID = sc.chipPrefix + "radGridAnimal",
                        .transferID = sc.chipPrefix + "btnAddBulkAnimal",
                        .provinceID = sc.chipPrefix + "UCProvinceDistrictNeigbourhood_cbxProvince",
                        .mainGridID = sc.mainGridID};
  }
  if (!t.empty()) {
    return animalLookup{.kind = "system_tag",
                        .value = std::string(t),
                        .label = "HBS sistem küpe no",
                        .buttonLabel = "Hayvan Ara ve Ekle",
                        .buttonID = sc.tagButtonID,
                        .urlSub = sc.tagURLSub,
                        .fieldID = sc.tagPrefix + "txtSystemTagId",
                        .searchID = sc.tagPrefix + "btnSearch",
                        .gridID = sc.tagPrefix + "radGridOtherAnimalSearch",
                        .transferID = sc.tagPrefix + "btnAddBulkAnimal",
                        .provinceID = sc.tagPrefix + "UCRegion_cbxProvince",
                        .mainGridID = sc.mainGridID};
  }
  return std::nullopt;
}

namespace {

// Writes the number into the popup's field and reads it back through the
// opener; false when it stayed empty twice.
bool writeNumber(Session& s, const PageContext& popup, const animalLookup& p,
                 const FlowWaits& waits) {
  fireJS(popup, jsSetTextBox(p.fieldID, p.value), p.label + " yazma");
  popup.ctx.sleepFor(waits.afterWrite);
  auto seen = verifyPopupField(s, popup, p.fieldID);
  if (seen && seen->empty()) {
    base::logf("[dryrun] ⚠ {} alanı BOŞ kaldı → yeniden yazılıyor", p.label);
    fireJS(popup, jsSetTextBox(p.fieldID, p.value), p.label + " yazma (2. deneme)");
    popup.ctx.sleepFor(waits.afterRewrite);
    seen = verifyPopupField(s, popup, p.fieldID);
    if (seen && seen->empty()) {
      base::logf("[dryrun] ⛔ {} alanına yazılamadı (2 denemede de BOŞ) → ARAMA YAPILMADI.",
                 p.label);
      s.addNote(fmt::format("Bakanlık arama alanına {} yazılamadı — tur durduruldu", p.label));
      return false;
    }
    // A silent second check is no empty field.
    base::logf("[dryrun] ✓ {} alanı 2. denemede doldu", p.label);
    return true;
  }
  if (!seen) {
    base::logf("[dryrun] ℹ {} alanı doğrulanamadı (opener köprüsü sessiz) — devam ediliyor",
               p.label);
  } else if (*seen != p.value) {
    base::logf(
        "[dryrun] ℹ {} alanı farklı okundu (yazılan {}, okunan {}) — normalizasyon olabilir, "
        "devam ediliyor",
        p.label, base::quote(p.value), base::quote(*seen));
  }
  return true;
}

// Acts on the popup's row verdict; false stops before the transfer.
bool judgeRow(const std::optional<std::string>& verdict, const animalLookup& p) {
  if (!verdict) {
    base::logLine(
        "[dryrun] sonuç seç: popup yanıt vermedi (yaz-unut) → doğrulama Transfer Et sonrası ana "
        "formdan yapılacak");
    return true;
  }
  const std::string& v = *verdict;
  base::logf("[dryrun] sonuç seç: {}", v);
  if (v == "no-rows") {
    base::logf("[dryrun] ⛔ {}={} ile KAYIT BULUNAMADI → Transfer Et YAPILMADI.", p.label,
               base::quote(p.value));
    return false;
  }
  if (v.starts_with("no-match")) {
    base::logf(
        "[dryrun] ⛔ sonuçlar arasında {}={} ile birebir eşleşen satır YOK → Transfer Et "
        "YAPILMADI (yanlış hayvan riski).",
        p.label, base::quote(p.value));
    return false;
  }
  if (v.starts_with("ambiguous")) {
    base::logf(
        "[dryrun] ⛔ {}={} için BİRDEN ÇOK satır eşleşti → Transfer Et YAPILMADI (elle incele).",
        p.label, base::quote(p.value));
    return false;
  }
  if (v == "no-grid") {
    base::logf("[dryrun] ⛔ sonuç grid'i bulunamadı ({}) → Transfer Et YAPILMADI.", p.gridID);
    return false;
  }
  if (v == "fallback-single") {
    base::logLine(
        "[dryrun] ⚠ satır anahtarla eşleşmedi ama sonuç TEK → o satır seçildi (grid anahtarı "
        "göstermiyor olabilir).");
  }
  return true;
}

// The main form after the transfer: exactly one animal row.
bool verifyMainGrid(Session& s, const animalLookup& p) {
  auto summary = evalStr(s, jsAnimalGridSummary(p.mainGridID, p.value));
  if (!summary) {
    base::logf("[dryrun] ⚠ ana form hayvan grid'i okunamadı: {} → DUR (aktarım doğrulanamadı).",
               summary.error().message());
    return false;
  }
  int n = 0, m = 0;
  char tail = 0;
  if (std::sscanf(summary->c_str(), "rows:%d;match:%d%c", &n, &m, &tail) != 2) {
    base::logf("[dryrun] ⚠ hayvan grid özeti çözümlenemedi ({}) → DUR.", base::quote(*summary));
    return false;
  }
  if (n == 0) {
    base::logLine("[dryrun] ⛔ Transfer Et sonrası ana formda HAYVAN YOK → DUR.");
    return false;
  }
  if (n > 1) {
    base::logf(
        "[dryrun] ⛔ ana forma {} hayvan aktarılmış (tek hayvan bekleniyordu) → DUR "
        "(yanlış/fazla hayvan).",
        n);
    return false;
  }
  if (m > 0) {
    base::logf("[dryrun] ✓ hayvan aktarıldı ve doğrulandı (ana formda 1 satır, {} eşleşti).",
               p.label);
  } else {
    base::logf(
        "[dryrun] ⚠ ana formda 1 hayvan var ama {}={} satırda görünmüyor — kimlik "
        "doğrulanamadı, devam ediliyor.",
        p.label, base::quote(p.value));
  }
  return true;
}

}  // namespace

bool dryRunAnimal(Session& s, const ShotHook& shot, const animalLookup& p, const FlowWaits& waits) {
  base::logf("[dryrun] hayvan aranıyor — yol={} · {}={}", p.kind, p.label, p.value);
  auto clicked = evalStr(s, jsClickMain(p.buttonID));
  if (!clicked || *clicked != "clicked") {
    base::logf("[dryrun] ⚠ hayvan-ekle butonu tıklanamadı ({}, sonuç={}, hata={})", p.buttonLabel,
               base::quote(clicked ? *clicked : ""),
               clicked ? std::string("<nil>") : clicked.error().message());
    shoot(shot, s.page(), "modal-acilamadi");
    return false;
  }
  auto popup = bindPopup(s, p.urlSub, waits.popupBind);
  if (!popup) {
    base::logf("[dryrun] ⚠ hayvan arama popup'ı bulunamadı ({}): {}", p.buttonLabel,
               popup.error().message());
    shoot(shot, s.page(), "popup-yok");
    return false;
  }
  if (auto ready = waitReadyIn(*popup, p.fieldID, waits.popupField); !ready) {
    base::logf("[dryrun] ⚠ popup arama alanı ({}) hazır olmadı: {}", p.label,
               ready.error().message());
    return false;
  }
  base::logf("[dryrun] ✓ hayvan arama popup'ı yüklendi ({})", p.buttonLabel);

  fireJS(*popup, jsClearProvince(p.provinceID), "İl temizleme");
  popup->ctx.sleepFor(waits.provinceSettle);
  if (!writeNumber(s, *popup, p, waits)) return false;

  {
    auto watch = armPopupNetWatch(*popup, p.urlSub);
    fireJS(*popup, jsClickByID(p.searchID), "Ara");
    watch->wait(s, "hayvan ara", waits.searchBase, waits.searchMax);
  }
  auto verdict = fireJSResult(*popup, jsCheckAnimalRowByValue(p.gridID, p.value), waits.rowSelect);
  if (!judgeRow(verdict, p)) return false;

  s.page().ctx.sleepFor(waits.beforeTransfer);
  fireJS(*popup, jsClickByID(p.transferID), "Transfer Et");
  waitPopupClosed(s, p.urlSub, "hayvan transfer", waits.popupClose);
  shoot(shot, s.page(), "hayvan-aktarildi");

  auto report = evalStr(s, jsTakeAnimalReport());
  std::string rep = report ? std::string(base::trimSpace(*report)) : "";
  if (!rep.empty()) {
    base::logf("[dryrun] hayvan popup raporu: {}", rep);
    if (rep.find("fallback-single") != std::string::npos) {
      base::logLine(
          "[dryrun] ⚠ DİKKAT: satır anahtarla EŞLEŞMEDİ, tek sonuç olduğu için seçildi — "
          "kimliği gözle doğrulayın.");
      s.addNote(
          "Hayvan popup'ında anahtar eşleşmedi, tek sonuç seçildi (kimlik gözle doğrulanmalı)");
    }
  }
  return verifyMainGrid(s, p);
}

}  // namespace korvane::ministry
