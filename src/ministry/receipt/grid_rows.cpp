#include "ministry/receipt/grid_rows.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "ministry/values.h"

namespace korvane::ministry {

std::optional<std::vector<drugRow>> parseDrugRows(std::string_view answer) {
  auto j = nlohmann::json::parse(answer, nullptr, false);
  if (!j.is_array()) return std::nullopt;
  std::vector<drugRow> rows;
  for (const auto& r : j) {
    if (!r.is_object()) return std::nullopt;
    rows.push_back({r.value("id", ""), r.value("sig", ""), r.value("detail", "")});
  }
  return rows;
}

std::optional<size_t> addedRow(const std::vector<std::string>& before,
                               const std::vector<std::string>& after) {
  if (after.size() != before.size() + 1) return std::nullopt;
  for (size_t k = 0; k < after.size(); ++k) {
    bool rest = true;
    for (size_t i = 0, j = 0; i < before.size(); ++i, ++j) {
      if (j == k) ++j;
      if (before[i] != after[j]) {
        rest = false;
        break;
      }
    }
    if (rest) return k;
  }
  return std::nullopt;
}

bool doseCellShows(std::string_view cell, std::string_view dose) {
  auto t = base::trimSpace(cell);
  size_t n = 0;
  while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == ',' || t[n] == '.'))
    ++n;
  if (n == 0 || base::trimSpace(dose).empty()) return false;
  return sameDecimal(t.substr(0, n), dose);
}

}  // namespace korvane::ministry
