// dryRunLedger: the submission ids a queue tour has already finished, kept
// in a file beside the ministry profile so that a peek-only tour does not
// fill the same form again on every heartbeat turn, across restarts. Holds
// the newest dryRunLedgerCap ids. Thread-safe: one lock over all members.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"

namespace korvane::ministry {

inline constexpr size_t dryRunLedgerCap = 500;

// The ledger's file for the profile folder `profileDir`.
std::string dryRunLedgerPath(const std::string& profileDir);

class dryRunLedger {
 public:
  // Reads the file; a missing, unreadable or invalid file leaves the ledger
  // empty without a message.
  explicit dryRunLedger(std::string path);
  dryRunLedger(const dryRunLedger&) = delete;
  dryRunLedger& operator=(const dryRunLedger&) = delete;

  bool Has(const std::string& id) const;
  // Records the id and writes the file (an id already present writes
  // nothing). The oldest ids beyond the cap are forgotten.
  base::Status Add(const std::string& id);

  // The ids, oldest first.
  std::vector<std::string> ids() const;
  const std::string& path() const { return path_; }

 private:
  void load();

  const std::string path_;
  mutable std::mutex mu_;
  std::deque<std::string> ids_;
  std::unordered_set<std::string> seen_;
};

}  // namespace korvane::ministry
