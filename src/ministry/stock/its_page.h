// The steps of the İTS stock export on the İTS stock page, apart from the
// whole flow so that each can be tried on its own. Run on the thread that
// owns the session.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ministry/session.h"
#include "ministry/stock/stock_waits.h"

namespace korvane::ministry {

inline constexpr std::string_view itsBridgePath = "/Modules/RECEIPT/Pages/MedicineDefault.aspx";
inline constexpr std::string_view itsStockPath = "/Pages/StockSearch.aspx";
inline constexpr std::string_view itsSearchButtonID = "ctl00_ContentHolder_btnSearch_input";
inline constexpr std::string_view itsSearchTarget = "ctl00$ContentHolder$btnSearch";
inline constexpr std::string_view itsGridID = "ctl00_ContentHolder_radGridStockSearch";
inline constexpr std::string_view itsFilterPrefix = "ctl00_ContentHolder_";

// The seven filter inputs of the İTS stock page.
inline const std::vector<std::string> filterInputIDs = {
    "ctl00_ContentHolder_cbxProduct_Input",       "ctl00_ContentHolder_cbxPresentation_Input",
    "ctl00_ContentHolder_txtSerialNumber",        "ctl00_ContentHolder_txtAmountFirst",
    "ctl00_ContentHolder_txtAmountEnd",           "ctl00_ContentHolder_dateExpiryBegin_dateInput",
    "ctl00_ContentHolder_dateExpiryEnd_dateInput"};

// The answers that decline the İTS greeting box.
inline const std::vector<std::string> itsDeclineWords = {"iptal", "hayir", "hayır", "cancel", "no"};

// Declines the İTS greeting box when one shows; failures are ignored.
void dismissItsPrompt(Session& s, const StockWaits& waits = {});
// The export button's id ("input.rgExpXLS" for one without), or "".
std::string findExportButton(Session& s);
// findExportButton until it finds the button or `timeout` passes.
base::Status waitExportButton(Session& s, std::chrono::milliseconds timeout,
                              const StockWaits& waits = {});
// The filled filters' ids without the page prefix, joined with ","; "" when
// none is filled, "okunamadi" when the page could not be read.
std::string filledFilters(Session& s);
// Runs the search and tells what the grid shows ("rows:<n>", "bos", ...),
// "ara-dugmesi-yok" without the button, "postback-yok" when the server never
// answered, not even to a direct postback.
std::string runStockSearch(Session& s, std::chrono::milliseconds stageWait);

}  // namespace korvane::ministry
