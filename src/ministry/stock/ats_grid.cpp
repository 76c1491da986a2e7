// The ATS stock page's two lists: searching one, reading its total and
// taking its export.
#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/page_ops.h"
#include "ministry/postback.h"
#include "ministry/stock/ats_page.h"
#include "ministry/stock/download.h"
#include "ministry/stock/stock_scripts.h"

namespace korvane::ministry {

namespace {

std::string P(std::string_view suffix) {
  return std::string(atsIDPrefix) + std::string(suffix);
}

constexpr std::string_view kTargetPrefix =
    "ctl00$ctl00$ctl00$bodyCPH$ContentPlaceHolder1$cntVACCINEBodyContent$";

}  // namespace

const std::vector<std::string> atsFilterInputIDs = {
    P("cbxProduct_Input"),
    P("cbxComPre_Input"),
    P("cbxLicenseOwner_Input"),
    P("cbxLicenceOwnerId_Input"),
    P("cbxStockPlaceType_Input"),
    P("cbxVaccineLicenceType_Input"),
    P("txtSerialNo"),
    P("dpExpiryDateBegin_dateInput"),
    P("dpExpiryeDateEnd_dateInput")};  // the page spells the last one so

const AtsGrid& atsBoxGrid() {
  static const AtsGrid g{"bütün", P("btnSearch_input"), std::string(kTargetPrefix) + "btnSearch",
                         P("radGridStock"),
                         P("radGridStock_ctl00_ctl02_ctl00_ExportToExcelButton")};
  return g;
}

const AtsGrid& atsUnitGrid() {
  static const AtsGrid g{
      "parça", P("btnStocklInboxSearch_input"), std::string(kTargetPrefix) + "btnStocklInboxSearch",
      P("radGridStockInbox"), P("radGridStockInbox_ctl00_ctl02_ctl00_ExportToExcelButton")};
  return g;
}

int64_t atsGridTotal(Session& s, std::string_view gridID) {
  if (s.pageDone()) return -1;
  auto text = fireJSResult(s.page(), jsVisibleText(gridID), pageReadLimit);
  return text ? parseAtsTotal(*text) : -1;
}

base::Status waitAtsGrids(Session& s, std::chrono::milliseconds timeout, const StockWaits& waits) {
  const std::string probe = jsAllExist({atsBoxGrid().gridID, atsUnitGrid().gridID});
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (evalBool(s, probe)) return base::ok();
    if (std::chrono::steady_clock::now() >= until) break;
    if (!s.page().ctx.sleepFor(waits.gridPoll)) break;
  }
  return base::fail(fmt::format("ATS stok grid'leri açılmadı ({}) — {}",
                                base::durationText(timeout), pageDiag(s)));
}

std::string filledAtsFilters(Session& s) {
  if (s.pageDone()) return "okunamadi";
  auto filled =
      fireJSResult(s.page(), jsFilledFilters(atsFilterInputIDs, atsIDPrefix, atsPlaceholderValues),
                   pageReadLimit);
  return filled ? *filled : "okunamadi";
}

AtsSide fetchAtsGrid(Session& s, const std::string& dir, const AtsGrid& grid, std::string& note,
                     const StockWaits& waits) {
  AtsSide side;
  const std::string before = viewStateFingerprint(s);
  if (!evalBool(s, jsClickIfPresent(grid.searchID)) &&
      !evalBool(s, jsDoPostBack(grid.postbackTarget))) {
    appendNote(note, grid.label + ": ara düğmesi bulunamadı");
    return side;
  }
  base::logf("[ministry] ATS {} stoğu: 'Ara' tetiklendi — sunucu yanıtı bekleniyor (en çok {})",
             grid.label, base::durationText(waits.searchStage));
  std::string st = waitPostbackChangeOn(s, before, waits.searchStage, grid.gridID);
  if (st.empty()) {
    base::logf("[ministry] ATS {} stoğu yanıtsız kaldı → __doPostBack ile doğrudan tetikleniyor",
               grid.label);
    if (evalBool(s, jsDoPostBack(grid.postbackTarget)))
      st = waitPostbackChangeOn(s, before, waits.searchStage, grid.gridID);
  }
  side.total = atsGridTotal(s, grid.gridID);

  if (st == "bos") {
    base::logf("[ministry] ATS {} stoğu BOŞ döndü (sunucu yanıt verdi, kayıt yok)", grid.label);
    side.empty = true;
    return side;
  }
  if (st.starts_with("rows:")) {
    base::logf("[ministry] ATS {} stoğu doldu (ekranda {} satır, bakanlık toplamı {})", grid.label,
               st.substr(5), side.total);
    auto file = downloadExportBy(s, dir, grid.exportID, "", waits);
    if (!file) {
      appendNote(note, grid.label + ": export alınamadı");
      base::logf("[ministry] ATS {} stok export'u alınamadı: {}", grid.label,
                 file.error().message());
      return side;
    }
    base::logf("[ministry] ATS {} stok export'u alındı: {} ({} bayt)", grid.label, file->name,
               file->data.size());
    side.data = std::move(file->data);
    return side;
  }
  appendNote(note, grid.label + ": arama doğrulanamadı (" + st + ")");
  base::logf("[ministry] ATS {} stoğu doğrulanamadı ({}) — bu taraf gönderilmeyecek", grid.label,
             st);
  return side;
}

}  // namespace korvane::ministry
