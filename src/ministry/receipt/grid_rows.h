// Reading the drug and dose grids after a commit: which row is the one just
// added (the grid may show new rows on top and number its rows by
// position), and whether a dose cell shows the dose. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::ministry {

// One data row of the drug grid (jsDrugRows).
struct drugRow {
  std::string id;
  std::string sig;     // the row's text and its dose rows' texts
  std::string detail;  // the id of its dose grid, or ""
};

// The rows of jsDrugRows' answer; nothing when it is not such a list.
std::optional<std::vector<drugRow>> parseDrugRows(std::string_view answer);

// The index in `after` of the one row that is new: removing it leaves
// `before`. Nothing when `after` is not `before` with exactly one row
// added. Rows are compared by their texts; of several equal candidates the
// first (they hold the same).
std::optional<size_t> addedRow(const std::vector<std::string>& before,
                               const std::vector<std::string>& after);

// Whether a dose cell ("0,5 ml") shows the dose ("0.5"): the number it
// begins with equals the dose, decimal point or comma.
bool doseCellShows(std::string_view cell, std::string_view dose);

}  // namespace korvane::ministry
