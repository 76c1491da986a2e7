// The two portal addresses that answer JSON, fetched from inside the signed-in
// page with the portal's own cookies, and the clinic id they need.
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "parslab/hosts.h"
#include "parslab/scripts.h"
#include "parslab/session.h"

namespace korvane::parslab {

base::Result<std::string> Session::fetchJSON(const std::string& path) {
  auto body = evalText(limits.fetch, jsFetchText(baseURL() + path), true);
  if (!body)
    return base::fail(
        sessErr(ErrKindTimeout, "fetch {} başarısız: {}", path, body.error().message()));
  return body;
}

base::Result<std::string> Session::CheckNewReports() {
  return fetchJSON("/check-new-reports");
}

base::Result<std::string> Session::clinicID() {
  auto text = evalText(limits.clinicID, jsClinicID);
  if (!text) {
    return base::fail(
        sessErr(ErrKindUnexpectedPage, "clinic id keşfedilemedi: {}", text.error().message()));
  }
  std::string id, via, debug;
  try {
    auto j = nlohmann::json::parse(*text);
    id = j.at("id").get<std::string>();
    via = j.at("via").get<std::string>();
    debug = j.value("debug", "");
  } catch (const nlohmann::json::exception& e) {
    return base::fail(sessErr(ErrKindUnexpectedPage, "clinic id yanıtı çözülemedi: {}", e.what()));
  }
  if (id.empty()) {
    return base::fail(sessErr(ErrKindUnexpectedPage,
                              "clinic id sayfada bulunamadı (portal değişmiş olabilir) — sayfadan "
                              "örnek: {}",
                              debug));
  }
  base::logf("[parslab] clinic id={} (kaynak: {})", id, via);
  return id;
}

base::Result<ClinicSettings> Session::Settings() {
  auto id = clinicID();
  if (!id) return base::fail(id.error());
  auto body = fetchJSON("/clinics/" + *id + "/settings");
  if (!body) return base::fail(body.error());
  auto settings = decodeSettings(*body);
  if (!settings) {
    return base::fail(
        sessErr(ErrKindUnexpectedPage, "settings JSON çözülemedi: {}", settings.error().message()));
  }
  return settings;
}

}  // namespace korvane::parslab
