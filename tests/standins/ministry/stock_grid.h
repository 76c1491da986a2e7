// Shared pieces of the stand-in's stock pages: a Telerik-like grid with its
// Excel export button, rows or the no-records row and the pager's total,
// the search postback that redraws grids, and the export download. For the
// stock page modules only.
#pragma once

#include <string>
#include <string_view>

#include "ministry_server.h"

namespace korvane::standins::ministry {

// The inside of a grid: its export button (a click downloads `exportURL`),
// `rows` data rows (0: the no-records row, -1: none yet) and, when `total`
// is not negative, the pager's "Toplam Satır Sayısı" label.
std::string stockGridInner(std::string_view exportID, std::string_view exportURL, int rows,
                           int total);

// The page script for stock pages (which have no partial-postback manager):
// __doPostBack posts {__EVENTTARGET, __VIEWSTATE} as JSON to the page, then
// takes the answer's "viewState" (when given) and replaces the inside of
// each element named in its "grids" object.
std::string stockPostbackScript();

// An Excel download of `body`, or one that stops part way and never
// finishes (the browser keeps its partial ".crdownload" file).
Reply excelDownload(const std::string& body, bool stuck, const std::string& fileName);

}  // namespace korvane::standins::ministry
