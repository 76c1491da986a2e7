// File operations of the outbox folder. A file is written whole or not at
// all: the data goes to "<name>.tmp", is synced, renamed over "<name>" and
// the folder is synced, so after a crash or power cut the name holds either
// the old or the new complete text. Errors read "<op> <path>: <reason>".
// Stateless functions; callers serialise operations on the same name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvane::outbox {

// Suffix of a file being written; one left behind was never complete.
inline constexpr std::string_view kTempSuffix = ".tmp";
// Suffix of a file set aside because it could not be read.
inline constexpr std::string_view kBadSuffix = ".bad";

// Creates the folder and any missing parents.
base::Status makeDirs(const std::string& dir);

// Writes `data` to dir/name durably (see above). The file is readable by
// its owner only: results carry patient data.
base::Status writeDurably(const std::string& dir, const std::string& name, std::string_view data);

// Removes dir/name; a name that is already gone is not an error.
base::Status removeFile(const std::string& dir, const std::string& name);

// Renames dir/name to dir/name.bad (a free variant when that is taken).
// Returns the new name.
base::Result<std::string> setAside(const std::string& dir, const std::string& name);

// The names of the regular files in the folder, in no particular order.
base::Result<std::vector<std::string>> listFiles(const std::string& dir);

}  // namespace korvane::outbox
