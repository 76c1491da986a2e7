// The page scripts of the drug lines, the stock search window and the dose
// rows of the e-Reçete form. Each builder returns one self-contained
// script, evaluated as an expression; every outside value (ids, quantities,
// dates, doses) enters it as a JSON literal. The answers are the texts the
// steps compare. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::ministry {

// The id prefix of the drug grid's open edit row, or "" when none is open.
std::string jsEditRowPrefix();
// Opens the stock search window from the edit row whose ids begin with
// `prefix` (a trigger elsewhere on the page is never clicked):
// "opened:<id or tag>", "clicked-productname" or "trigger-not-found".
std::string jsOpenDrugSearch(std::string_view prefix, std::string_view productNameID);
// The drug grid's data rows in page order as a JSON list of {"id", "sig"
// (the row's text and its dose rows' texts), "detail" (its dose grid's id
// or "")}; "no-grid" without the grid.
std::string jsDrugRows(std::string_view gridID);
// "no-hidden", or "type=" and the hidden field's value (or "(boş)").
std::string jsReadHiddenStockType(std::string_view id);
// The script fallback of the quantity: "telerik|raw|qty-field-not-found"
// ":" type "=" value.
std::string jsSetStockRow(std::string_view qtyID, std::string_view amountID, std::string_view type,
                          std::string_view qty);

// In the stock window: "no-grid", "no-sort-link", "already-sorted:<link
// text>" (dates read ascending: not clicked) or "sorted:<link text>".
std::string jsSortByExpiry(std::string_view gridID);
// In the stock window: from the primary grid, else the other, takes the
// rows of one product (with several products on show, only those whose
// name equals `product`, Turkish case and blanks aside), of them the
// batch with the earliest expiry on or after `minISO` (any batch without
// it), in whatever order the grid shows them, and fires its select link.
// "sel[<id end>]:[exp=<iso> ][<note> ]<steps>", "no-select-link",
// "no-usable-expiry:<latest expiry or ?>", "no-product-column" or
// "product-mismatch:<a | b>". The answer and the product's name also go to
// the opener's __korvaneStockPick as {"answer","product"}.
std::string jsClickSelectByExpiry(std::string_view primaryGridID, std::string_view otherGridID,
                                  std::string_view minISO, std::string_view product);
// In the main page: reads and empties __korvaneStockPick ("" when none).
std::string jsTakeStockPick();

// "<number of open dosing rows>|<prefix of the last one>" ("0|" for none),
// among the rows whose ids begin with `scope`.
std::string jsDosePrefix(std::string_view scope);
// The id of the add-row button inside the dose grid `detailID`, or "".
std::string jsDetailAddButton(std::string_view detailID);
// The dose grid's data rows as JSON {"doseColumn": <index or -1>, "rows":
// [{"text", "dose"}]}; "no-detail-grid" without it.
std::string jsDoseRows(std::string_view detailID);
// "checked", "unchecked" or "missing".
std::string jsRadioChecked(std::string_view id);
// "missing", "disabled" (disabled or read-only) or "ok".
std::string jsFieldState(std::string_view id);
// The vaccine form's dose check on the last detail grid: "found:<row
// text>", "missing:[<rows>]" or "no-detail-grid".
std::string jsDoseRowContains(std::string_view dose);

}  // namespace korvane::ministry
