#include "ministry/client/dryrun_ledger.h"

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "ministry/client/ledger_file.h"

namespace korvane::ministry {

std::string dryRunLedgerPath(const std::string& profileDir) {
  return profileDir + "-dryrun-seen.json";
}

dryRunLedger::dryRunLedger(std::string path) : path_(std::move(path)) {
  load();
}

void dryRunLedger::load() {
  auto j = readLedgerFile(path_);
  if (!j || !(j->is_array() || j->is_null())) return;
  std::deque<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const auto& e : *j) {
    if (!e.is_string()) return;  // not a list of texts: start empty
    // A repeated id (a hand-edited file) is kept once, so that trimming the
    // oldest copy never forgets an id that is still listed.
    if (seen.insert(e.get<std::string>()).second) ids.push_back(e.get<std::string>());
  }
  std::lock_guard lock(mu_);
  ids_ = std::move(ids);
  seen_ = std::move(seen);
}

bool dryRunLedger::Has(const std::string& id) const {
  std::lock_guard lock(mu_);
  return seen_.contains(id);
}

base::Status dryRunLedger::Add(const std::string& id) {
  std::lock_guard lock(mu_);
  if (seen_.contains(id)) return base::ok();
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
