#include "parslab/state_file.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/json_read.h"

namespace korvane::parslab {

base::Result<workerState> loadState(const std::string& path) {
  workerState s;
  auto text = base::readFile(path);
  if (!text) {
    if (text.error().is(base::ErrNotExist)) return s;
    return base::fail(base::Error::Wrap("durum dosyası okunamadı: ", text.error()));
  }
  auto parsed = base::parseJSON(*text);
  if (!parsed || !parsed->is_object()) return s;
  const auto& j = *parsed;
  if (auto it = j.find("last_report_id"); it != j.end() && it->is_number_integer())
    s.LastReportID = it->get<int64_t>();
  if (auto it = j.find("initialized"); it != j.end() && it->is_boolean())
    s.Initialized = it->get<bool>();
  if (auto it = j.find("seen_files"); it != j.end() && it->is_object()) {
    for (const auto& [id, v] : it->items()) {
      if (v.is_boolean()) s.SeenFiles[id] = v.get<bool>();
    }
  }
  return s;
}

std::string stateJSON(const workerState& s) {
  nlohmann::ordered_json seen = nlohmann::ordered_json::object();
  for (const auto& [id, v] : s.SeenFiles)
    seen[id] = v;
  nlohmann::ordered_json j;
  j["last_report_id"] = s.LastReportID;
  j["seen_files"] = std::move(seen);
  j["initialized"] = s.Initialized;
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void saveState(const std::string& path, const workerState& s) {
  std::string name = std::filesystem::path(path).filename().string();
  (void)base::replaceFile(path, stateJSON(s), {.mode = 0600, .tempPattern = name + ".tmp"});
}

}  // namespace korvane::parslab
