#include "updater/manifest.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json_depth.h"

namespace korvane::updater {

base::Result<Manifest> decodeManifest(std::string_view body) {
  if (!base::jsonDepthWithin(body)) return base::fail(std::string(base::JSONTooDeepText));
  auto j = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return base::fail("manifest JSON değil");
  if (!j.is_object()) return base::fail("manifest bir JSON nesnesi değil");
  Manifest m;
  const std::pair<const char*, std::string*> fields[] = {{"version", &m.Version},
                                                         {"url", &m.URL},
                                                         {"sha256", &m.SHA256},
                                                         {"signature", &m.Signature},
                                                         {"notes", &m.Notes}};
  for (const auto& [key, out] : fields) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return base::fail(fmt::format("manifest alanı {} metin değil", key));
    *out = it->get<std::string>();
  }
  return m;
}

}  // namespace korvane::updater
