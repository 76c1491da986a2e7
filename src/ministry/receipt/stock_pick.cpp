#include "ministry/receipt/stock_pick.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/text.h"
#include "ministry/net_watch.h"
#include "ministry/page_ops.h"
#include "ministry/popup.h"
#include "ministry/receipt/drug_scripts.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

stockKindIDs stockKind(std::string_view kind) {
  if (kind == stockOpen) {
    return {stockID("radGridOpenStock"), std::string(stockRadioPrefix) + "1",
            stockID("radGridStock")};
  }
  return {stockID("radGridStock"), std::string(stockRadioPrefix) + "0",
          stockID("radGridOpenStock")};
}

stockPick pickStock(Session& s, const PageContext& popup, const std::string& search,
                    const std::string& minISO, std::string_view kind, const DrugWaits& waits) {
  const std::string k(kind);
  const stockKindIDs ids = stockKind(kind);
  (void)evalStr(s, jsTakeStockPick());  // an earlier pick's report
  fireJS(popup, jsClickByID(ids.radio), k + " stok radyosu");
  fireJS(popup, jsSetTextBox(stockID("txtProductName"), search), "ürün ara-yaz");
  popup.ctx.sleepFor(waits.flow.afterWrite);

  {
    auto watch = armPopupNetWatch(popup, std::string(stockSearchURLSub), s.limits.netEnable);
    fireJS(popup, jsClickByID(stockID("btnSearch")), "ürün Ara");
    watch->wait(s, "ürün ara (" + k + ")", waits.flow.searchBase, waits.flow.searchMax);
  }

  // The pick does not rely on the order; the sort brings the earliest
  // batches to the first page of a paged grid.
  auto sorted = fireJSResult(popup, jsSortByExpiry(ids.grid), waits.pickAnswer);
  if (sorted) base::logf("[dryrun]   SKT sırala (FEFO) [{}]: {}", k, *sorted);
  if (!sorted || sorted->starts_with("sorted:")) popup.ctx.sleepFor(waits.sortSettle);

  stockPick out;
  auto picked = fireJSResult(popup, jsClickSelectByExpiry(ids.grid, ids.otherGrid, minISO, search),
                             waits.pickAnswer);
  if (picked) {
    out.answer = *picked;
    base::logf("[dryrun] ürün seç ({}): {}", k, *picked);
  } else {
    base::logf("[dryrun] ürün seç ({}): popup yanıtsız (ana formdan doğrulanır)", k);
  }
  waitPopupClosed(s, std::string(stockSearchURLSub), "ürün seç (" + k + ")", waits.flow.popupClose);

  auto report = evalStr(s, jsTakeStockPick());
  auto j = nlohmann::json::parse(report ? *report : "", nullptr, false);
  if (j.is_object()) {
    out.product = j.value("product", "");
    if (out.answer.empty()) {
      out.answer = j.value("answer", "");
      base::logf("[dryrun] ürün seç ({}) raporu: {}", k, out.answer);
    }
  }
  constexpr std::string_view blocked = "no-usable-expiry:";
  constexpr std::string_view mismatch = "product-mismatch:";
  if (out.answer.starts_with(blocked)) {
    base::logf("[dryrun] ⛔ {} stoğunda SKT kuralını karşılayan parti yok (en geç SKT: {})", k,
               out.answer.substr(blocked.size()));
  } else if (out.answer.starts_with(mismatch)) {
    base::logf(
        "[dryrun] ⛔ {} stoğunda {} aramasına birden çok ürün çıktı, hiçbirinin adı aynı değil: {}",
        k, base::quote(search), out.answer.substr(mismatch.size()));
  } else if (out.answer == "no-product-column") {
    base::logf("[dryrun] ⛔ {} stok listesinde ürün adı kolonu yok → seçim yapılmadı", k);
  }
  return out;
}

}  // namespace korvane::ministry
