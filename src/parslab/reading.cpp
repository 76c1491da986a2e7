// Reading the portal's pages: the analysis list, an analysis, the order
// form with its announcement and catalogue.
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "parslab/hosts.h"
#include "parslab/scripts.h"
#include "parslab/session.h"

namespace korvane::parslab {

base::Status Session::openPage(const std::string& url, const PageCheck& check) {
  auto landed = gotoAndURL(url);
  if (!landed) return base::fail(landed.error());
  if (isCloudflare(pageTitle()))
    return base::fail(sessionError(ErrKindCloudflare, check.cloudflare));
  if (landed->find(check.part) == std::string::npos) {
    return base::fail(sessionError(ErrKindUnexpectedPage, check.wrongPage + *landed));
  }
  if (check.dismiss) dismissModals();
  return base::ok();
}

base::Result<std::vector<AnalysisRow>> Session::Analyses(int limit) {
  if (auto s =
          openPage(baseURL() + "/analyzes?tab=all",
                   {"Cloudflare challenge (/analyzes)", "analiz listesi açılmadı: ", "/analyzes"});
      !s) {
    return base::fail(s.error());
  }
  auto text = evalText(limits.script, jsAnalyses(limit > 0 ? limit : 10));
  if (!text) {
    return base::fail(
        sessErr(ErrKindTimeout, "analiz listesi okunamadı: {}", text.error().message()));
  }
  auto rows = decodeRows(*text);
  if (!rows) {
    return base::fail(
        sessErr(ErrKindUnexpectedPage, "analiz listesi çözülemedi: {}", rows.error().message()));
  }
  return rows;
}

base::Result<AnalysisDetail> Session::Detail(const std::string& id) {
  if (auto s = openPage(baseURL() + "/analyzes/" + id + "/view",
                        {fmt::format("Cloudflare challenge (detay {})", id),
                         fmt::format("detay açılmadı ({}): ", id), "/analyzes/"});
      !s) {
    return base::fail(s.error());
  }
  auto text = evalText(limits.script, jsDetail);
  if (!text) {
    return base::fail(
        sessErr(ErrKindTimeout, "detay okunamadı ({}): {}", id, text.error().message()));
  }
  auto detail = decodeDetail(*text);
  if (!detail) {
    return base::fail(
        sessErr(ErrKindUnexpectedPage, "detay çözülemedi ({}): {}", id, detail.error().message()));
  }
  detail->AnalysisID = id;
  return detail;
}

base::Result<parslab::DetailDump> Session::DetailDump(const std::string& id) {
  if (auto s = openPage(baseURL() + "/analyzes/" + id + "/view",
                        {"Cloudflare challenge (detay)", "detay açılmadı: ", "/analyzes/"});
      !s) {
    return base::fail(s.error());
  }
  auto text = evalText(limits.script, jsDetailDump);
  if (!text) {
    return base::fail(sessErr(ErrKindTimeout, "detay okunamadı: {}", text.error().message()));
  }
  auto dump = decodeDump(*text);
  if (!dump) {
    return base::fail(
        sessErr(ErrKindUnexpectedPage, "detay dökümü çözülemedi: {}", dump.error().message()));
  }
  return dump;
}

base::Result<std::optional<Announcement>> Session::LoadCreateForm() {
  // The announcement is read before the pop-ups are closed.
  if (auto s = openPage(baseURL() + "/analyzes/create/new?analysis_type=normal",
                        {"Cloudflare challenge (create/new)",
                         "create formu açılmadı: ", "/analyzes/create", false});
      !s) {
    return base::fail(s.error());
  }
  auto announcement = captureAnnouncement();
  dismissModals();
  return announcement;
}

base::Result<std::vector<CatalogItem>> Session::Catalog() {
  auto text = evalText(limits.script, jsCatalog);
  if (!text)
    return base::fail(sessErr(ErrKindTimeout, "katalog okunamadı: {}", text.error().message()));
  auto items = decodeCatalog(*text);
  if (!items) {
    return base::fail(
        sessErr(ErrKindUnexpectedPage, "katalog JSON çözülemedi: {}", items.error().message()));
  }
  return items;
}

std::optional<Announcement> Session::captureAnnouncement() {
  auto text = evalText(limits.announcement, jsCaptureAnnouncement);
  if (!text) return std::nullopt;
  std::string_view t = base::trimSpace(*text);
  if (t.empty() || t == "null") return std::nullopt;
  auto a = decodeAnnouncement(std::string(t));
  if (!a || (a->Title.empty() && a->Body.empty())) return std::nullopt;
  a->Hash = announcementHash(a->Title, a->Body);
  return *a;
}

void Session::dismissModals() {
  (void)eval(limits.modals, jsDismissModals);
}

}  // namespace korvane::parslab
