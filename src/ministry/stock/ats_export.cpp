#include "ministry/stock/ats_export.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/errors.h"
#include "ministry/hosts.h"
#include "ministry/page_ops.h"
#include "ministry/stock/ats_page.h"
#include "ministry/url.h"

namespace korvane::ministry {

base::Result<AtsStockExport> FetchAtsStockExport(Session& s, const std::string& dir,
                                                 const StockWaits& waits) {
  if (s.browser() == nullptr || !s.page().page.session().valid())
    return base::fail("oturum açık değil");
  if (s.Dialogs != DialogPolicy::RejectAll) {
    base::logf(
        "[ministry] ⚠ ATS stok turu Dialogs={} ile çağrıldı (rejectAll değil) — uyarı kutusu "
        "çıkarsa tur donar",
        base::quote(dialogPolicyText(s.Dialogs)));
  }
  AtsStockExport out;
  out.BoxTotal = out.UnitTotal = -1;

  auto landed = s.gotoAndURLLoose("https://" + std::string(hbsAppHost) + std::string(atsStockPath),
                                  hbsAppHost);
  if (!landed)
    return base::fail(base::Error::Wrap("ATS stok sayfasına gidilemedi: ", landed.error()));
  const std::string now = s.currentURL();
  // The ministry locks ATS until the clinic accepts a vaccine delivery.
  if (landed->find(atsApprovalPage) != std::string::npos ||
      now.find(atsApprovalPage) != std::string::npos) {
    return base::fail(ErrAtsOrderApprovalRequired);
  }
  if (landed->find(hbsAppHost) == std::string::npos) {
    return base::fail(fmt::format(
        "bakanlık sistemine ulaşılamadı — sistem kapalı olabilir ya da oturumunuz düşmüş "
        "olabilir ({})",
        trimURL(*landed)));
  }
  if (base::toLowerASCII(now).find("vaccinestocksearch") == std::string::npos)
    return base::fail(
        fmt::format("ATS stok sayfası açılmadı — {} ({})", pageDiag(s), trimURL(now)));

  if (auto ready = waitAtsGrids(s, waits.gridReady, waits); !ready)
    return base::fail(ready.error());

  out.FiltersEmpty = true;
  if (std::string filled = filledAtsFilters(s); !filled.empty()) {
    out.FiltersEmpty = false;
    out.Note = "filtre dolu: " + filled;
    base::logf("[ministry] ATS stok listesi filtreli görünüyor ({}) — tur kısmi bildirilecek",
               filled);
  }

  AtsSide box = fetchAtsGrid(s, dir, atsBoxGrid(), out.Note, waits);
  AtsSide unit = fetchAtsGrid(s, dir, atsUnitGrid(), out.Note, waits);
  out.Box = box.data.value_or("");
  out.BoxEmpty = box.empty;
  out.BoxTotal = box.total;
  out.Unit = unit.data.value_or("");
  out.UnitEmpty = unit.empty;
  out.UnitTotal = unit.total;

  if (!box.data && !box.empty && !unit.data && !unit.empty)
    return base::fail("ATS stok listeleri alınamadı — " + out.Note);
  base::logf("[ministry] ATS stok turu bitti: bütün={} parça={} (filtreler boş={})",
             atsSideText(box), atsSideText(unit), out.FiltersEmpty);
  return out;
}

}  // namespace korvane::ministry
