// Picking one stock batch in the ministry's pharmacy-stock search window:
// the stock kind, the search, the sort by expiry and the select link of the
// earliest batch that lasts until the treatment's last day. Fire-and-forget
// on the popup; the outcome is read on the main form by the drug step. Run
// on the thread that owns the session.
#pragma once

#include <string>
#include <string_view>

#include "ministry/receipt/drug_waits.h"
#include "ministry/session.h"

namespace korvane::ministry {

// The stock search window and its ids.
inline constexpr std::string_view stockSearchURLSub = "UcPharmacyStockSearchForReceiptModalPage";
inline constexpr std::string_view stockPrefix =
    "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UcPharmacyStockSearchForReceipt_";
inline constexpr std::string_view stockRadioPrefix =
    "ContentPlaceHolder1_ContentPlaceHolderBody_UcPharmacyStockSearchForReceipt_rbtnStockType_";

// The stock kinds: "acik" open stock; anything else whole stock.
inline constexpr std::string_view stockOpen = "acik";
inline constexpr std::string_view stockWhole = "butun";

inline std::string stockID(std::string_view suffix) {
  return std::string(stockPrefix) + std::string(suffix);
}

// The kind's grid, radio and the other kind's grid.
struct stockKindIDs {
  std::string grid, radio, otherGrid;
};
stockKindIDs stockKind(std::string_view kind);

// What one pick did, as the window answered or, when it did not answer,
// as it reported to the opener.
struct stockPick {
  std::string answer;   // jsClickSelectByExpiry's answer; "" when none came
  std::string product;  // the product whose select link was fired; "" when none
};

// Searches `search` in the kind's stock and fires the select link of the
// earliest batch of the searched product valid on `minISO` (empty: the
// earliest). Never fails; the form shows the outcome.
stockPick pickStock(Session& s, const PageContext& popup, const std::string& search,
                    const std::string& minISO, std::string_view kind, const DrugWaits& waits);

}  // namespace korvane::ministry
