#include "updater/manifest.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/text.h"

namespace korvane::updater {

base::Result<Manifest> decodeManifest(std::string_view body) {
  auto parsed = base::parseJSON(body);
  if (!parsed) return base::fail("manifest JSON değil");
  const auto& j = *parsed;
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
  if (m.Notes.size() > MaxNotesBytes) m.Notes = base::cutUTF8(m.Notes, MaxNotesBytes);
  return m;
}

}  // namespace korvane::updater
