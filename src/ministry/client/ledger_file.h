// Reading and writing of the ministry ledgers' files. A ledger is replaced
// whole: the text goes to a temporary beside it, is synced, renamed over the
// file and the folder is synced, so that a crash or power cut leaves either
// the old or the new complete ledger, never a torn one (the result ledger
// may hold the only record of a created ministry document). Files are
// readable by their owner only. Stateless; callers serialise writes to the
// same file.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace korvane::ministry {

base::Status writeLedgerFile(const std::string& path, std::string_view data);

// The file's JSON. Errors: the file's read error (wrapping base::ErrNotExist
// when it is missing), a document nested deeper than base::MaxJSONDepth, or
// the parser's text.
base::Result<nlohmann::json> readLedgerFile(const std::string& path);

}  // namespace korvane::ministry
