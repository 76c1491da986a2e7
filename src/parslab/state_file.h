// The worker's state file: the newest report id a scan (or the first
// cycle) ended with and every file id already uploaded. Written whole
// through a synced temporary and a rename, so a crash at any moment leaves
// either the old or the new file. Touched only by the worker's thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"

namespace korvane::parslab {

struct workerState {
  int64_t LastReportID = 0;               // "last_report_id"
  std::map<std::string, bool> SeenFiles;  // "seen_files": file id → true
  bool Initialized = false;               // "initialized"

  bool seen(const std::string& fileID) const {
    auto it = SeenFiles.find(fileID);
    return it != SeenFiles.end() && it->second;
  }
  bool operator==(const workerState&) const = default;
};

// The state at `path`; the empty state (a first run) only when the file
// does not exist. Any other reading error (a lock held by another program,
// a folder in its place) is returned, so that the cursor and the uploaded
// ids are never taken for lost. A damaged file gives what could be read of
// it (members of the wrong type are left out; a file that is not JSON gives
// the empty state).
base::Result<workerState> loadState(const std::string& path);

// The state as indented JSON text.
std::string stateJSON(const workerState& s);

// Replaces the file at `path` (temporary "<name>.tmp" beside it, mode
// 0600). Errors are dropped: the next save writes the whole state again.
void saveState(const std::string& path, const workerState& s);

}  // namespace korvane::parslab
