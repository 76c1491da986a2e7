// The ATS stock export: the clinic's vaccine stock as the ministry's vaccine
// stock page lists it (whole boxes and opened units), both lists' Excel
// exports with proof of emptiness and the ministry's row totals. Runs on the
// thread that owns the session; no state of its own.
#pragma once

#include <string>

#include "base/error.h"
#include "ministry/client/records.h"
#include "ministry/session.h"
#include "ministry/stock/stock_waits.h"

namespace korvane::ministry {

// Opens the vaccine stock page, checks its filters, searches both lists and
// downloads each list's export into `dir`. A side that could not be taken
// is left without a file and explained in Note; the operation fails only
// when neither side gave an answer, or with ErrAtsOrderApprovalRequired
// while the ministry holds a vaccine delivery awaiting the clinic.
// `waits` are the production values unless a test shortens them.
base::Result<AtsStockExport> FetchAtsStockExport(Session& s, const std::string& dir,
                                                 const StockWaits& waits = {});

}  // namespace korvane::ministry
