// The steps of the ATS stock export on the vaccine stock page and the pure
// pieces of its result, apart from the whole flow so that each can be tried
// on its own. The page steps run on the thread that owns the session.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ministry/client/records.h"
#include "ministry/session.h"
#include "ministry/stock/stock_waits.h"

namespace korvane::ministry {

inline constexpr std::string_view atsStockPath =
    "/Modules/RECEIPT/Pages/ATS/VaccineStock/VaccineStockSearch.aspx";
inline constexpr std::string_view atsApprovalPage = "VaccineOrderApprovalForClinic.aspx";
inline constexpr std::string_view atsIDPrefix =
    "ctl00_ctl00_ctl00_bodyCPH_ContentPlaceHolder1_cntVACCINEBodyContent_";

// The nine filter inputs of the vaccine stock page.
extern const std::vector<std::string> atsFilterInputIDs;
// Values the page's combos show when nothing is chosen.
inline const std::vector<std::string> atsPlaceholderValues = {"seçiniz", "seciniz", "arama",
                                                              "seçiniz...", "arama..."};

// One of the page's two lists and its elements.
struct AtsGrid {
  std::string label;  // "bütün" or "parça"
  std::string searchID;
  std::string postbackTarget;
  std::string gridID;
  std::string exportID;
};
// Whole boxes, then partial units.
const AtsGrid& atsBoxGrid();
const AtsGrid& atsUnitGrid();

// What one list gave: the export file (none when not taken), whether the
// search proved it empty, and the ministry's row total (-1 unreadable).
struct AtsSide {
  std::optional<std::string> data;
  bool empty = false;
  int64_t total = -1;
};

// The row total of a grid's pager text ("Toplam Satır Sayısı: 12"), or -1.
int64_t parseAtsTotal(std::string_view text);
// Appends `text` to the note, "; " between.
void appendNote(std::string& note, std::string_view text);
// One side of the closing log line: "BOŞ (kanıtlı)", "<size> bayt/toplam
// <total>" or "alınamadı".
std::string atsSideText(const AtsSide& side);

// Searches one list and downloads its export; side problems go into `note`.
AtsSide fetchAtsGrid(Session& s, const std::string& dir, const AtsGrid& grid, std::string& note,
                     const StockWaits& waits = {});
// The grid's row total from its pager, or -1.
int64_t atsGridTotal(Session& s, std::string_view gridID);
// Waits until both grids exist on the page.
base::Status waitAtsGrids(Session& s, std::chrono::milliseconds timeout,
                          const StockWaits& waits = {});
// The filled filters' ids without the common prefix, joined with ","; ""
// when none, "okunamadi" when the page could not be read.
std::string filledAtsFilters(Session& s);

}  // namespace korvane::ministry
