#include "ministry/client/ledger_file.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/json_read.h"

namespace korvane::ministry {

base::Status writeLedgerFile(const std::string& path, std::string_view data) {
  // One writer per ledger (its lock, and the profile lock between
  // processes), so one fixed temporary name; one left by a crash is simply
  // written over.
  const std::string name = std::filesystem::path(path).filename().string();
  return base::replaceFile(path, data, {.mode = 0600, .tempPattern = name + ".tmp"});
}

base::Result<nlohmann::json> readLedgerFile(const std::string& path) {
  auto text = base::readFile(path);
  if (!text) return std::unexpected(text.error());
  return base::parseJSON(*text);
}

}  // namespace korvane::ministry
