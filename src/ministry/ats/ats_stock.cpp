#include "ministry/ats/ats_stock.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/ats/ats_ids.h"
#include "ministry/ats/ats_scripts.h"
#include "ministry/input.h"
#include "ministry/net_watch.h"
#include "ministry/page_ops.h"
#include "ministry/popup.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

using Clock = std::chrono::steady_clock;

namespace {

constexpr auto targetListLimit = std::chrono::seconds(5);

std::string errText(const base::Result<std::string>& r) {
  return r ? std::string("<nil>") : r.error().message();
}

}  // namespace

std::string readAtsField(Session& s, const std::string& id, bool isInput) {
  auto r = evalStr(s, isInput ? jsReadValue(id) : jsReadText(id));
  if (!r) return "";
  std::string v(base::trimSpace(*r));
  if (v == "(boş)" || v == "(alan yok)" || v == "(yok)") return "";
  return v;
}

atsPickedStock pollAtsPicked(Session& s, const std::string& R, std::chrono::milliseconds limit,
                             std::chrono::milliseconds every) {
  atsPickedStock p;
  auto until = Clock::now() + limit;
  for (;;) {
    p.product = readAtsField(s, R + "txtProductName", true);
    p.lot = readAtsField(s, R + "lblSerialNumber", false);
    if (!p.lot.empty() || Clock::now() >= until || !s.page().ctx.sleepFor(every)) break;
  }
  // The product is read again: a pick that landed between the two readings
  // above shows its lot with the product still unread.
  p.product = readAtsField(s, R + "txtProductName", true);
  p.expiry = readAtsField(s, R + "lblExpirydate", false);
  p.stockType = readAtsField(s, R + "lblStockType", false);
  p.stockTypeNum = readAtsField(s, R + "hiddenStockType", true);
  p.quantityDesc = readAtsField(s, R + "lblStockQuantityDesc", false);
  p.comPre = readAtsField(s, R + "lblComPre", false);
  return p;
}

void closePopupIfOpen(Session& s, const std::string& urlSub, const std::string& label) {
  if (s.browser() == nullptr) return;
  auto pages = s.browser()->pages(s.page().within(targetListLimit));
  if (!pages) {
    base::logf("[ats] ⚠ {} popup'ı yoklanamadı: {}", label, pages.error().message());
    return;
  }
  for (const auto& t : *pages) {
    if (t.type != "page" || t.url.find(urlSub) == std::string::npos) continue;
    if (auto st = s.browser()->closeTarget(s.page().within(targetListLimit), t.targetId); !st) {
      base::logf("[ats] ⚠ {} popup'ı kapatılamadı ({}): {}", label, t.targetId,
                 st.error().message());
      continue;
    }
    base::logf("[ats] {} popup'ı kapatıldı (bakanlık kendi kapatamamıştı)", label);
  }
}

base::Result<atsPickedStock> atsPickStock(Session& s, const std::string& R,
                                          const atsStockAttempt& attempt, const AtsVaccine& v,
                                          const ShotHook& shot, int idx, const AtsWaits& waits) {
  const FlowWaits& fw = waits.drug.flow;
  auto clicked = evalStr(s, jsClickByID(R + "imgSearch"));
  if (!clicked || *clicked != "clicked") {
    return base::fail(fmt::format("stok arama ikonu tıklanamadı (sonuç={}): {}",
                                  base::quote(clicked ? *clicked : ""), errText(clicked)));
  }
  auto popup = bindPopup(s, std::string(atsStockURLSub), fw.popupBind);
  if (!popup) return base::fail(base::Error::Wrap("aşı stok popup'ı açılmadı: ", popup.error()));
  const std::string lotField = atsStockID("txtSerialNo");
  if (auto ready = waitReadyIn(*popup, lotField, fw.popupField); !ready) {
    return base::fail(base::Error::Wrap("popup lot alanı hazır olmadı: ", ready.error()));
  }

  fireJS(*popup, jsAtsTickStockType(atsStockTypeGroup, attempt.value),
         "stok tipi: " + attempt.label);
  popup->ctx.sleepFor(fw.afterWrite);
  fireJS(*popup, jsSetTextBox(lotField, v.Lot), "lot yazma");
  popup->ctx.sleepFor(fw.afterWrite);
  {
    auto watch = armPopupNetWatch(*popup, std::string(atsStockURLSub));
    fireJS(*popup, jsClickByID(atsStockID("btnSearch")), "Ara");
    watch->wait(s, "aşı stok ara", fw.searchBase, fw.searchMax);
  }

  auto verdict = fireJSResult(
      *popup, jsAtsPickRow(atsAttemptBox.grid, atsAttemptPiece.grid, attempt.grid, lotField, v.Lot),
      waits.drug.pickAnswer);
  if (verdict) {
    base::logf("[ats] popup satır seçimi: {}", *verdict);
  } else {
    base::logLine("[ats] popup yanıt vermedi (yaz-unut) → rapor opener köprüsünden okunacak");
  }

  // A verdict without a pick cannot change the form: it is read once.
  auto settle =
      verdict && !verdict->starts_with("matched") ? std::chrono::milliseconds(0) : waits.pickSettle;
  atsPickedStock picked = pollAtsPicked(s, R, settle, waits.pickPoll);

  auto report = evalStr(s, jsAtsTakeReport());
  std::string rep = report ? std::string(base::trimSpace(*report)) : "";
  if (rep.empty()) {
    base::logLine("[ats] ⚠ popup raporu alınamadı (köprü yazamadı)");
  } else {
    base::logf("[ats] popup raporu: {}", rep);
  }

  closePopupIfOpen(s, std::string(atsStockURLSub), "aşı stok");
  shoot(shot, s.page(), fmt::format("asi{}-parti-secildi", idx));

  if (picked.lot.empty() && picked.product.empty()) {
    return base::fail(attempt.label + ": seçim ana forma yansımadı");
  }
  if (!picked.stockTypeNum.empty() && picked.stockTypeNum != attempt.value) {
    base::logf("[ats] ℹ istenen stok tipi {} ({}) idi, bakanlık {} ({}) uyguladı", attempt.value,
               attempt.label, picked.stockTypeNum, picked.stockType);
  }
  return picked;
}

}  // namespace korvane::ministry
