// The page scripts of the e-Reçete form flow: animal search and grids,
// Telerik combo boxes, the treatment date, the disease tree and the list of
// added diagnoses. Each builder returns one self-contained script,
// evaluated as an expression; every outside value (ids, chip numbers, names,
// paths, dates) enters it as a JSON literal. The answers are the texts the
// flow compares. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::ministry {

// In a search popup: ticks the result row showing `want` and reports the
// verdict to the opener's __korvaneAnimal as {"verdict","row"}. Answers
// "no-grid", "no-rows", "matched:1/<rows>", "ambiguous:<hits>",
// "fallback-single" or "no-match:<rows>".
std::string jsCheckAnimalRowByValue(std::string_view gridID, std::string_view want);
// In the main page: "no-grid" or "rows:<n>;match:<m>".
std::string jsAnimalGridSummary(std::string_view gridID, std::string_view want);
// In the main page: reads and empties __korvaneAnimal ("" on any exception).
std::string jsTakeAnimalReport();
// In a search popup: resets the province combo to "Seçiniz" (or its first
// item); "cleared", "cleared-first:<text>", "no-prov-dropdown", "no-items".
std::string jsClearProvince(std::string_view provinceID);

// Single-choice combo: "matched:<text>" or "not-found; mevcut: a | b | …".
std::string jsPickComboItem(std::string_view comboID, std::string_view want);
// Check-box combo: marks the box to click; "marked:tumu", "marked:item",
// "no-dropdown", "no-checkall", "no-checkbox-in-item", "not-found; mevcut: …".
std::string jsMarkAnimalCheckbox(std::string_view comboID, std::string_view want);
// Check-box combo: whether `want` ("Tümü": every item) is ticked now:
// "yes", "no", "not-found" or "no-dropdown".
std::string jsAnimalTagHolds(std::string_view comboID, std::string_view want);
// "checked:<n>" from the combo's client state, "no-clientstate", "parse-error".
std::string jsAnimalCheckedInfo(std::string_view comboID);

// The date picker: "telerik-set" or "no-picker".
std::string jsSetDate(std::string_view pickerID, std::string_view iso);

// The disease tree; every one answers "no-telerik-tree" while the tree is
// not built.
std::string jsDumpDiseaseTree(std::string_view treeID);
std::string jsUncheckAllDiseaseNodes(std::string_view treeID);
std::string jsCheckDiseaseNode(std::string_view treeID, std::string_view path);
std::string jsCheckDiseaseNodeByValue(std::string_view treeID, std::string_view value);
// The list's entries, trimmed, as a JSON list of texts; "no-listbox".
std::string jsListBoxEntries(std::string_view listID);

// Closes a combo's open drop-down (Telerik hideDropDown, else its arrow):
// "closed" (it was), "closed-now", "still-open" or "no-dropdown".
std::string jsCloseDropDown(std::string_view comboID);

}  // namespace korvane::ministry
