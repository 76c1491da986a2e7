// Downloading a grid's Excel export through the browser into a folder: the
// browser names each download by its own id, so the new file is the one
// that was not in the folder before. Run on the thread that owns the
// session; the folder is expected to be private to the agent.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ministry/session.h"
#include "ministry/stock/stock_waits.h"

namespace korvane::ministry {

// The İTS grid's export button and the class every Telerik Excel export
// button carries.
inline constexpr std::string_view itsExportButtonID =
    "ctl00_ContentHolder_radGridStockSearch_ctl00_ctl02_ctl00_ExportToExcelButton";
inline constexpr std::string_view exportButtonSelector = "input.rgExpXLS";

struct DownloadedFile {
  std::string data;
  std::string name;  // the file's name in the folder
};

// File name → size of the regular files in `dir` (not folders, not links);
// empty when the folder cannot be read.
std::map<std::string, int64_t> listNames(const std::string& dir);

// The first file of `now` that was not in `before`, is not a download in
// progress (".crdownload") and is not empty. When `ours` (the ids of the
// downloads this export started, which name their files) is not empty, the
// file must be one of them: an earlier export finishing late is not this
// one.
std::optional<std::string> newCompleteFile(const std::map<std::string, int64_t>& before,
                                           const std::map<std::string, int64_t>& now,
                                           const std::set<std::string>& ours = {});

// Reads the regular file `name` inside `dir` whole, refusing a name that
// would leave the folder and a link.
base::Result<std::string> readInFolder(const std::string& dir, const std::string& name);

// Clicks the export button (`buttonID`, else the first element matching
// `selector` when given) with downloads going into `dir` (made private when
// missing) and returns the finished file, removed from the folder. A
// download still running when the wait ends is cancelled.
base::Result<DownloadedFile> downloadExportBy(Session& s, const std::string& dir,
                                              std::string_view buttonID, std::string_view selector,
                                              const StockWaits& waits = {});

// The error text of a download that did not finish within `limit`.
std::string exportTimeoutText(std::chrono::milliseconds limit);

// downloadExportBy with the İTS grid's export button.
base::Result<DownloadedFile> downloadExport(Session& s, const std::string& dir,
                                            const StockWaits& waits = {});

}  // namespace korvane::ministry
