#include "ministry/client/ledger_file.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/json_depth.h"
#include "outbox/durable_file.h"

namespace korvane::ministry {

base::Status writeLedgerFile(const std::string& path, std::string_view data) {
  std::filesystem::path p(path);
  const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  return outbox::writeDurably(dir, p.filename().string(), data);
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
