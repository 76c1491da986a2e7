// Reading and writing of the ministry ledgers' files. A ledger is replaced
// whole: the text goes to a temporary of its own beside it, is synced,
// renamed over the file and the folder is synced, so that a crash or power
// cut leaves either the old or the new complete ledger, never a torn one
// (the result ledger may hold the only record of a created ministry
// document). Every read-modify-write holds the ledger's lock file, because
// the live agent, a second agent on the same folder and the test commands
// may all write the same ledger. A damaged ledger is never written over:
// it is kept aside first. Files are readable by their owner only.
// Stateless; thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/time_text.h"
#include "platform/file_lock.h"

namespace korvane::ministry {

base::Status writeLedgerFile(const std::string& path, std::string_view data);

// The file's JSON. Errors: the file's read error (wrapping base::ErrNotExist
// when it is missing), a document nested deeper than base::MaxJSONDepth, or
// the parser's text.
base::Result<nlohmann::json> readLedgerFile(const std::string& path);

// The ledger's lock, held around every read-modify-write of its file (the
// lock file is the ledger's path and ".lock").
base::Result<platform::FileLock> lockLedger(const std::string& path);

// Why one record of a ledger cannot be used, or nothing when it can.
using RecordCheck = std::function<std::optional<std::string>(const nlohmann::json&)>;

struct LedgerRecords {
  std::vector<nlohmann::json> records;  // the usable ones, in file order
  bool damaged = false;                 // the file was kept aside: write `records` in its place
};

// The usable records of a ledger that is a JSON list, read with the lock
// held. A missing file is an empty list. A file that is not such a list, or
// holds a record `check` refuses, is damaged: it is copied aside to
// "<path>.bad-<UTC time>" (never over an earlier copy), its usable records
// are returned for the caller to write in its place, and a red line names
// `what`, the copy and the faults. Errors: the file cannot be read, or a
// damaged file could not be kept aside (the caller must then leave the
// file as it is).
base::Result<LedgerRecords> readLedgerRecords(const std::string& path, std::string_view what,
                                              const RecordCheck& check,
                                              const std::function<base::SystemTime()>& now);

}  // namespace korvane::ministry
