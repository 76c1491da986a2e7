// The page scripts of the vaccine tour: the vaccine row's id prefix, the
// stock window's stock-type radio and its lot pick with the report to the
// opener, the dose row's add button, prefix, dosing-type radio and unit
// label. Each builder returns one self-contained script, evaluated as an
// expression; every outside value (ids, lots, types) enters it as a JSON
// literal. The answers are the texts the tour compares. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::ministry {

// The id of the vaccine grid's open row without its "txtProductName"
// ending (the newest when several), or "" when there is none.
std::string jsAtsRowPrefix();

// In the stock window: ticks the radio of `group` whose value is `value`
// (clicking only when not yet ticked); "ok:<id>" or "no-radio".
std::string jsAtsTickStockType(std::string_view group, std::string_view value);

// In the stock window: looks for `lot` (trimmed, upper-cased) as a whole
// cell of `grid`'s rows. Answers "no-grid", "no-rows", "no-match:<rows>",
// "ambiguous:<hits>", "no-link" or "matched:1/<rows>"; before answering
// (and before clicking the single hit's select link) it leaves the JSON
// report {"serial","boxRows","pieceRows","verdict","matched"} in the
// opener's __korvaneAts, since the select link closes the window.
std::string jsAtsPickRow(std::string_view boxGrid, std::string_view pieceGrid,
                         std::string_view grid, std::string_view lotField, std::string_view lot);

// In the main page: reads and empties __korvaneAts ("" when there is none
// or on any exception).
std::string jsAtsTakeReport();

// The id of the newest vaccine row's add-dose button, or "".
std::string jsAtsDoseAddButton();

// The open dose row's id without its "txtApplicationQuantity" ending (the
// newest when several), or "".
std::string jsAtsDosePrefix();

// Ticks the dosing-type radio of the dose row whose value is `type`:
// "ok:<type>:already", "ok:<type>:clicked" or "no-radio:<type>".
std::string jsAtsDosingType(std::string_view dosePrefix, std::string_view type);

// The text of the label of the dose row's first dosing-type radio (the
// ministry's unit for the product), or "no-label".
std::string jsAtsUnitLabel(std::string_view dosePrefix);

}  // namespace korvane::ministry
