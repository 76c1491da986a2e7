// File operations of the outbox folder. A file is written whole or not at
// all: the data goes to a temporary "<name>.<tag>.tmp" (the tag names the
// writer, so that writers sharing the folder never write the same
// temporary), is synced, and is then renamed over "<name>" or, for a new
// file, linked to it only if that name is free; the folder is synced, so
// after a crash or power cut the name holds either the old or the new
// complete text. Errors read "<op> <path>: <reason>".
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

// The name is already taken (writeNew).
inline const base::Error ErrNameTaken = base::Error::Sentinel("file exists");

// "<name>.<tag>.tmp", or "<name>.tmp" without a tag.
std::string tempName(std::string_view name, std::string_view tag);

// Writes `data` to dir/name durably, replacing what the name held (see
// above). The file is readable by its owner only: results carry patient
// data.
base::Status writeDurably(const std::string& dir, const std::string& name, std::string_view data,
                          std::string_view tag = "");

// Writes `data` to the synced temporary dir/tmp, created exclusively.
base::Status writeTemp(const std::string& dir, const std::string& tmp, std::string_view data);

// Gives the written temporary dir/tmp the name dir/name unless that name
// exists (then an error wrapping ErrNameTaken and the temporary stays),
// removes the temporary and syncs the folder.
base::Status publishNew(const std::string& dir, const std::string& tmp, const std::string& name);

// Renames dir/from over dir/to and syncs the folder.
base::Status replace(const std::string& dir, const std::string& from, const std::string& to);

// How many names the file dir/name has (0 when it does not exist).
base::Result<unsigned> linkCount(const std::string& dir, const std::string& name);

// Removes dir/name; a name that is already gone is not an error.
base::Status removeFile(const std::string& dir, const std::string& name);

// Renames dir/name to dir/name.bad (a free variant when that is taken).
// Returns the new name.
base::Result<std::string> setAside(const std::string& dir, const std::string& name);

// The names of the regular files in the folder, in no particular order.
base::Result<std::vector<std::string>> listFiles(const std::string& dir);

}  // namespace korvane::outbox
