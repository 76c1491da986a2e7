#include "ministry/client/ledger_file.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/json_depth.h"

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
  if (!base::jsonDepthWithin(*text)) return base::fail(std::string(base::JSONTooDeepText));
  try {
    return nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return base::fail(e.what());
  }
}

}  // namespace korvane::ministry
