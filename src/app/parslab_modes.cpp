#include "app/parslab_modes.h"

#include <fmt/format.h>

#include "base/context.h"
#include "base/log.h"
#include "parslab/creds.h"
#include "parslab/probe.h"
#include "parslab/session.h"

namespace korvane::app {

namespace {

void printJSON(const ParslabModeIO& io, const nlohmann::ordered_json& j) {
  *io.out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  io.out->flush();
}

base::Status fatal(std::string_view what, const base::Error& err) {
  return base::fail(fmt::format("{}: {}", what, err.message()));
}

}  // namespace

base::Status runParslabProbe(const std::string& credsPath, const std::string& profile, bool headful,
                             const ParslabModeIO& io) {
  auto creds = parslab::LoadCreds(credsPath);
  if (!creds) {
    return base::fail(
        fmt::format("ParsLab kimlik dosyası okunamadı ({}): {}\nÖrnek oluştur: "
                    "{{\"email\":\"...\",\"password\":\"...\"}} → {}",
                    credsPath, creds.error().message(), credsPath));
  }
  base::logf("ParsLab sondası başlıyor (profil={}, görünür={})…", profile, headful);
  parslab::ProbeResult r =
      parslab::Probe(base::Context::Background(), *creds, profile, !headful, io.tuning);
  printJSON(io, toJSON(r));
  if (!r.ErrKind.empty())
    return base::fail(fmt::format("SONDA BAŞARISIZ [{}]: {}", r.ErrKind, r.Err));
  base::logf("✓ SONDA BAŞARILI — oturum açık, {} test okundu, ayar {}", r.CatalogCount,
             r.Settings ? "alındı" : "alınamadı");
  return base::ok();
}

base::Status runParslabFetch(const std::string& credsPath, const std::string& profile,
                             const std::string& analysis, const std::string& outDir, bool headful,
                             const ParslabModeIO& io) {
  auto creds = parslab::LoadCreds(credsPath);
  if (!creds) {
    return base::fail(fmt::format("ParsLab kimlik dosyası okunamadı ({}): {}", credsPath,
                                  creds.error().message()));
  }
  auto s = io.tuning.newSession(*creds, profile, !headful);
  if (auto st = s->Open(base::Context::Background()); !st)
    return fatal("tarayıcı açılamadı", st.error());
  if (auto st = s->EnsureLoggedIn(); !st) return fatal("oturum açılamadı", st.error());
  base::logLine("[parslab] oturum açık");

  auto rows = s->Analyses(parslab::scanLimit);
  if (!rows) return fatal("analiz listesi okunamadı", rows.error());
  base::logf("[parslab] listede {} analiz görüldü", rows->size());
  auto list = nlohmann::ordered_json::array();
  for (const auto& r : *rows)
    list.push_back(parslab::toJSON(r));
  printJSON(io, list);

  std::string id = analysis;
  if (id.empty() && !rows->empty()) id = rows->front().ID;
  if (id.empty()) return base::fail("listede analiz yok → --parslab-analysis ile id ver");

  base::logf("[parslab] detay açılıyor: analiz {}", id);
  auto dump = s->DetailDump(id);
  if (!dump) return fatal("detay okunamadı", dump.error());
  printJSON(io, parslab::toJSON(*dump));
  if (dump->Reports.empty()) {
    return base::fail("detayda rapor dosyası bulunamadı (yukarıdaki dökümde links/snippets'a bak)");
  }
  const parslab::ReportFile& first = dump->Reports.front();
  base::logf("[parslab] {} rapor dosyası bulundu; ilki indiriliyor ({} / {}) → {}",
             dump->Reports.size(), first.FileID, first.Name, outDir);
  auto file = s->DownloadReport(first.FileID, outDir);
  if (!file) return fatal("indirme başarısız", file.error());
  printJSON(io, parslab::toJSON(*file));
  base::logf("✓ KEŞİF BAŞARILI — rapor indi: {} ({} bayt)", file->Name, file->Bytes);
  s->Close();
  return base::ok();
}

}  // namespace korvane::app
