#include "ministry/receipt/stock_pick.h"

#include "base/log.h"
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

void pickStock(Session& s, const PageContext& popup, const std::string& search,
               const std::string& minISO, std::string_view kind, std::string& expiryBlock,
               const DrugWaits& waits) {
  const std::string k(kind);
  const stockKindIDs ids = stockKind(kind);
  fireJS(popup, jsClickByID(ids.radio), k + " stok radyosu");
  fireJS(popup, jsSetTextBox(stockID("txtProductName"), search), "ürün ara-yaz");
  popup.ctx.sleepFor(waits.flow.afterWrite);

  {
    auto watch = armPopupNetWatch(popup, std::string(stockSearchURLSub), s.limits.netEnable);
    fireJS(popup, jsClickByID(stockID("btnSearch")), "ürün Ara");
    watch->wait(s, "ürün ara (" + k + ")", waits.flow.searchBase, waits.flow.searchMax);
  }

  if (auto sorted = fireJSResult(popup, jsSortByExpiry(ids.grid), waits.pickAnswer)) {
    base::logf("[dryrun]   SKT sırala (FEFO) [{}]: {}", k, *sorted);
  }
  popup.ctx.sleepFor(waits.sortSettle);

  auto picked =
      fireJSResult(popup, jsClickSelectByExpiry(ids.grid, ids.otherGrid, minISO), waits.pickAnswer);
  if (picked) {
    base::logf("[dryrun] ürün seç ({}): {}", k, *picked);
    constexpr std::string_view blocked = "no-usable-expiry:";
    if (picked->starts_with(blocked)) {
      expiryBlock = picked->substr(blocked.size());
      base::logf("[dryrun] ⛔ {} stoğunda SKT kuralını karşılayan parti yok (en geç SKT: {})", k,
                 expiryBlock);
    }
  } else {
    base::logf("[dryrun] ürün seç ({}): popup yanıtsız (ana formdan doğrulanır)", k);
  }
  waitPopupClosed(s, std::string(stockSearchURLSub), "ürün seç (" + k + ")", waits.flow.popupClose);
}

}  // namespace korvane::ministry
