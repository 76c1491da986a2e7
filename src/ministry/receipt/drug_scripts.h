// The page scripts of the drug lines, the stock search window and the dose
// rows of the e-Reçete form. Each builder returns one self-contained
// script, evaluated as an expression; every outside value (ids, quantities,
// dates, doses) enters it as a JSON literal. The answers are the texts the
// steps compare. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::ministry {

// "-1" without the grid, else the number of its data rows.
std::string jsGridRowCount(std::string_view gridID);
// The id prefix of the drug grid's open edit row, or "" when none is open.
std::string jsEditRowPrefix();
// Opens the stock search window from the edit row: "opened:<id or tag>",
// "clicked-productname" or "trigger-not-found".
std::string jsOpenDrugSearch(std::string_view productNameID);
// "no-hidden", or "type=" and the hidden field's value (or "(boş)").
std::string jsReadHiddenStockType(std::string_view id);
// The script fallback of the quantity: "telerik|raw|qty-field-not-found"
// ":" type "=" value.
std::string jsSetStockRow(std::string_view qtyID, std::string_view amountID, std::string_view type,
                          std::string_view qty);

// In the stock window: "no-grid", "sorted:<link text>" or "no-sort-link".
std::string jsSortByExpiry(std::string_view gridID);
// In the stock window: picks the earliest batch valid on `minISO` (any
// batch without it) from the primary grid, else the other, and fires its
// select link. "sel[<id end>]:[exp=<iso> ][<note> ]<steps>",
// "no-select-link" or "no-usable-expiry:<latest expiry or ?>".
std::string jsClickSelectByExpiry(std::string_view primaryGridID, std::string_view otherGridID,
                                  std::string_view minISO);

// "<number of open dosing rows>|<prefix of the last one>" ("0|" for none).
std::string jsDosePrefix();
// The id of the last detail grid's add-row button, or "".
std::string jsDetailAddButton();
// "missing", "disabled" (disabled or read-only) or "ok".
std::string jsFieldState(std::string_view id);
// "found:<row text>", "missing:[<rows>]" or "no-detail-grid".
std::string jsDoseRowContains(std::string_view dose);

}  // namespace korvane::ministry
