#include "ministry/stock/its_export.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/hosts.h"
#include "ministry/stock/download.h"
#include "ministry/stock/its_page.h"
#include "ministry/url.h"

namespace korvane::ministry {

namespace {

std::string itsURL(std::string_view path) {
  return "https://" + std::string(itsAppHost) + std::string(path);
}

}  // namespace

base::Result<StockExport> FetchStockExport(Session& s, const std::string& dir,
                                           const StockWaits& waits) {
  if (s.browser() == nullptr || !s.page().page.session().valid())
    return base::fail("oturum açık değil");
  if (s.Dialogs != DialogPolicy::RejectAll) {
    base::logf(
        "[ministry] ⚠ stok turu Dialogs={} ile çağrıldı (rejectAll değil) — uyarı kutusu çıkarsa "
        "tur donar",
        base::quote(dialogPolicyText(s.Dialogs)));
  }

  // The HBS bridge page signs the user in on the İTS host and sends them there.
  auto landed = s.gotoAndURLLoose("https://" + std::string(hbsAppHost) + std::string(itsBridgePath),
                                  itsAppHost);
  if (!landed) return base::fail(base::Error::Wrap("İTS köprüsüne gidilemedi: ", landed.error()));
  if (landed->find(itsAppHost) == std::string::npos) {
    return base::fail(fmt::format(
        "bakanlık sistemine ulaşılamadı — sistem kapalı olabilir ya da oturumunuz düşmüş "
        "olabilir ({})",
        trimURL(*landed)));
  }
  dismissItsPrompt(s, waits);

  StockExport out;
  out.Full = true;

  auto stock = s.gotoAndURLLoose(itsURL(itsStockPath), itsAppHost);
  if (!stock)
    return base::fail(base::Error::Wrap("İTS stok sayfasına gidilemedi: ", stock.error()));
  if (stock->find(itsAppHost) == std::string::npos)
    return base::fail(
        fmt::format("stok sayfası açılamadı (oturum kapalı olabilir): {}", trimURL(*stock)));
  dismissItsPrompt(s, waits);

  // The application may open a list already narrowed to one kind.
  if (s.currentURL().find("type=") != std::string::npos) {
    auto again = s.gotoAndURLLoose(itsURL(itsStockPath), itsAppHost);
    if (!again)
      return base::fail(base::Error::Wrap("filtresiz stok sayfasına dönülemedi: ", again.error()));
    dismissItsPrompt(s, waits);
  }

  if (auto ready = waitExportButton(s, waits.gridReady, waits); !ready)
    return base::fail(ready.error());

  if (std::string filled = filledFilters(s); !filled.empty()) {
    out.Full = false;
    out.Note = "filtre dolu: " + filled;
    base::logf("[ministry] İTS stok listesi filtreli görünüyor ({}) — tur kısmi bildirilecek",
               filled);
  }

  std::string st = runStockSearch(s, waits.searchStage);
  if (st.starts_with("rows:")) {
    // The export holds every page of the grid, not only the rows on screen.
    base::logf("[ministry] İTS araması tamam (ekranda {} satır; export tüm sayfaları verir)",
               st.substr(5));
  } else if (st == "bos") {
    base::logLine(
        "[ministry] ⚠ İTS listesi BOŞ döndü (sunucu yanıt verdi, kayıt yok) — kliniğin bakanlık "
        "stoğu yok görünüyor");
  } else {
    out.Full = false;
    if (out.Note.empty()) out.Note = "arama sonucu doğrulanamadı: " + st;
    base::logf("[ministry] İTS arama sonucu doğrulanamadı ({}) — tur kısmi bildirilecek", st);
  }

  auto file = downloadExport(s, dir, waits);
  if (!file) return base::fail(file.error());
  out.Data = std::move(file->data);
  base::logf("[ministry] İTS stok export'u alındı: {} ({} bayt, full={})", file->name,
             out.Data.size(), out.Full);
  return out;
}

}  // namespace korvane::ministry
