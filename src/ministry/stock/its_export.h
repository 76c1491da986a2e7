// The İTS stock export: the clinic's drug stock as the ministry's drug
// tracking application lists it, fetched through the signed-in ministry
// session as the list's Excel export, with a judgement whether the list was
// complete. Runs on the thread that owns the session; no state of its own.
#pragma once

#include <string>

#include "base/error.h"
#include "ministry/session.h"
#include "ministry/stock/stock_waits.h"

namespace korvane::ministry {

// One İTS stock export.
struct StockExport {
  std::string Data;   // the export file's bytes
  bool Full = false;  // the list was unfiltered and the search was confirmed
  std::string Note;   // why the list is partial; empty when full
};

// Opens the İTS stock list through the HBS bridge page, makes sure it is
// unfiltered, searches and downloads the export into `dir` (the file is
// removed once read). Doubtful states only make the export partial.
// `waits` are the production values unless a test shortens them.
base::Result<StockExport> FetchStockExport(Session& s, const std::string& dir,
                                           const StockWaits& waits = {});

}  // namespace korvane::ministry
