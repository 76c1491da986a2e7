#include "ministry/client/dryrun_ledger.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/json_writer.h"
#include "ministry/client/ledger_file.h"

namespace korvane::ministry {

std::string dryRunLedgerPath(const std::string& profileDir) {
  return profileDir + "-dryrun-seen.json";
}

dryRunLedger::dryRunLedger(std::string path) : path_(std::move(path)) {
  load();
}

namespace {

// The ids of the file in order, each once; nothing when it is missing,
// unreadable or not a list of texts.
std::optional<std::deque<std::string>> readIDs(const std::string& path) {
  auto j = readLedgerFile(path);
  if (!j || !(j->is_array() || j->is_null())) return std::nullopt;
  std::deque<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const auto& e : *j) {
    if (!e.is_string()) return std::nullopt;
    // A repeated id (a hand-edited file) is kept once, so that trimming the
    // oldest copy never forgets an id that is still listed.
    if (seen.insert(e.get<std::string>()).second) ids.push_back(e.get<std::string>());
  }
  return ids;
}

}  // namespace

void dryRunLedger::load() {
  auto ids = readIDs(path_);
  if (!ids) return;  // start empty
  std::lock_guard lock(mu_);
  ids_ = std::move(*ids);
  seen_ = {ids_.begin(), ids_.end()};
}

bool dryRunLedger::Has(const std::string& id) const {
  std::lock_guard lock(mu_);
  return seen_.contains(id);
}

base::Status dryRunLedger::Add(const std::string& id) {
  std::lock_guard lock(mu_);
  if (seen_.contains(id)) return base::ok();
  auto fileLock = lockLedger(path_);
  if (!fileLock) return std::unexpected(fileLock.error());
  // What another writer of the folder added since stays, before ours.
  if (auto onDisk = readIDs(path_)) {
    for (auto& known : ids_) {
      if (std::find(onDisk->begin(), onDisk->end(), known) == onDisk->end()) {
        onDisk->push_back(known);
      }
    }
    ids_ = std::move(*onDisk);
    seen_ = {ids_.begin(), ids_.end()};
    if (seen_.contains(id)) return base::ok();
  }
  ids_.push_back(id);
  seen_.insert(id);
  while (ids_.size() > dryRunLedgerCap) {
    seen_.erase(ids_.front());
    ids_.pop_front();
  }
  std::string out;
  base::JsonWriter w(out, {.indent = 2});
  w.beginArray();
  for (const auto& s : ids_)
    w.string(s);
  w.endArray();
  out.push_back('\n');
  return writeLedgerFile(path_, out);
}

std::vector<std::string> dryRunLedger::ids() const {
  std::lock_guard lock(mu_);
  return {ids_.begin(), ids_.end()};
}

}  // namespace korvane::ministry
