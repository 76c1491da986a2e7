#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/ats/ats_scripts.h"
#include "ministry/ats/ats_vaccine.h"
#include "ministry/page_ops.h"
#include "ministry/postback.h"
#include "ministry/receipt/combo.h"
#include "ministry/receipt/dose.h"
#include "ministry/receipt/drug_scripts.h"
#include "ministry/receipt/input.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

namespace {

std::string errText(const base::Result<std::string>& r) {
  return r ? std::string("<nil>") : r.error().message();
}

// Opens a dose row on the newest vaccine row's dose grid.
base::Status openDoseRow(Session& s) {
  auto add = evalStr(s, jsAtsDoseAddButton());
  if (!add || add->empty()) {
    return base::fail(fmt::format("doz satırı ekleme düğmesi bulunamadı: {}", errText(add)));
  }
  auto clicked = evalStr(s, jsClickByID(*add));
  if (!clicked || *clicked != "clicked") {
    return base::fail(fmt::format("doz satırı açılamadı (sonuç={}): {}",
                                  base::quote(clicked ? *clicked : ""), errText(clicked)));
  }
  return waitPostback(s, "doz satırı ekle");
}

// Ticks the dosing type; a "D" that was clicked re-renders the row, so the
// prefix is taken again.
base::Status setDosingType(Session& s, std::string& D, const std::string& type) {
  auto answer = evalStr(s, jsAtsDosingType(D, type));
  if (!answer || answer->starts_with("no-radio")) {
    return base::fail(fmt::format("dozlama tipi ({}) seçilemedi: {} {}", type,
                                  answer ? *answer : "", errText(answer)));
  }
  base::logf("[ats] dozlama tipi: {} ({})", type, *answer);
  if (answer->ends_with(":clicked") && type == "D") {
    if (auto pb = waitPostback(s, "dozlama tipi"); !pb) return pb;
    auto again = atsDosePrefix(s);
    if (!again) return base::fail(again.error());
    D = *again;
  }
  return base::ok();
}

}  // namespace

base::Result<std::string> atsDosePrefix(Session& s) {
  auto r = evalStr(s, jsAtsDosePrefix());
  if (!r) return base::fail(r.error());
  if (r->empty()) return base::fail("doz satırı yok");
  return *r;
}

std::string atsUnitLabel(Session& s, const std::string& D) {
  auto r = evalStr(s, jsAtsUnitLabel(D));
  if (!r || *r == "no-label") return "";
  return std::string(base::trimSpace(*r));
}

base::Status atsSetDose(Session& s, int idx, const ShotHook& shot, const AtsVaccine& v,
                        const AtsWaits& waits) {
  if (auto st = openDoseRow(s); !st) return st;
  auto prefix = atsDosePrefix(s);
  if (!prefix) {
    shoot(shot, s.page(), fmt::format("asi{}-doz-satiri-yok", idx));
    return base::fail(fmt::format("doz satırı öneki çözülemedi: {}", prefix.error().message()));
  }
  std::string D = *prefix;

  std::string animal(base::trimSpace(v.DoseAnimal));
  if (animal.empty()) animal = AllAnimals;
  if (!selectAnimalTag(s, D + "cbxAnimalTagId", animal, "Hayvan Seçimi", waits.drug.flow)) {
    base::logf("[ats] ⚠ hayvan seçimi ({}) işaretlenemedi — bakanlık varsayılanıyla devam",
               base::quote(animal));
  }

  if (auto st = setDosingType(s, D, v.DosingType); !st) return st;

  if (std::string unit = atsUnitLabel(s, D); !unit.empty()) {
    base::logf("[ats] ℹ bakanlıkta bu ürünün birimi: {}", base::quote(unit));
    s.addNote(fmt::format("{} bakanlıkta {} birimiyle görünüyor", v.Search, base::quote(unit)));
  }

  if (base::trimSpace(v.Amount).empty()) return base::fail("uygulama dozu boş");
  if (auto st = typeDoseField(s, D + "txtApplicationQuantity", v.Amount, "Uygulama Dozu", true,
                              waits.drug);
      !st)
    return st;
  if (!base::trimSpace(v.Explanation).empty()) {
    if (auto st = typeDoseField(s, D + "txtAppTypeExplanation", v.Explanation,
                                "Uygulama Yolu Açıklama", false, waits.drug);
        !st) {
      base::logf("[ats] ⚠ açıklama yazılamadı (zorunlu değil, devam): {}", st.error().message());
    }
  }

  auto saved = evalStr(s, jsClickByID(D + "btnSave"));
  if (!saved || *saved != "clicked") {
    return base::fail(fmt::format("doz satırı kaydedilemedi (sonuç={}): {}",
                                  base::quote(saved ? *saved : ""), errText(saved)));
  }
  if (auto pb = waitPostback(s, "doz satırını kaydet"); !pb) return pb;
  shoot(shot, s.page(), fmt::format("asi{}-doz-kaydedildi", idx));

  if (auto check = evalStr(s, jsDoseRowContains(v.Amount))) {
    if (check->starts_with("found:")) {
      base::logf("[ats] ✓ doz satırı doğrulandı ({})", *check);
    } else {
      base::logf("[ats] ⚠ doz satırı doğrulanamadı: {}", *check);
      s.addNote(fmt::format("{}: doz satırı ekranda doğrulanamadı", v.Search));
    }
  }
  return base::ok();
}

}  // namespace korvane::ministry
