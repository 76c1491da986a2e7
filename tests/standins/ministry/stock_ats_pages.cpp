// The ATS vaccine stock page on the application host: nine filters, the
// whole-box and partial-unit grids with their searches, totals and Excel
// exports, and the vaccine order approval page the ministry sends to while a
// delivery awaits the clinic.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"
#include "stock_grid.h"

namespace korvane::standins::ministry {

namespace {

constexpr const char* kP = "ctl00_ctl00_ctl00_bodyCPH_ContentPlaceHolder1_cntVACCINEBodyContent_";
constexpr const char* kT = "ctl00$ctl00$ctl00$bodyCPH$ContentPlaceHolder1$cntVACCINEBodyContent$";
constexpr const char* kExportPath = "/Modules/RECEIPT/Pages/ATS/VaccineStock/StockExport.ashx";

struct Side {
  const char* search;
  const char* grid;
  const char* key;
};
constexpr Side kBox{"btnSearch", "radGridStock", "box"};
constexpr Side kUnit{"btnStocklInboxSearch", "radGridStockInbox", "unit"};

std::string id(std::string_view suffix) {
  return kP + std::string(suffix);
}

std::string exportURL(const Side& side) {
  return std::string(kExportPath) + "?grid=" + side.key;
}

std::string gridInner(const Side& side, int rows, int total) {
  return stockGridInner(id(std::string(side.grid) + "_ctl00_ctl02_ctl00_ExportToExcelButton"),
                        exportURL(side), rows, total);
}

std::string sideBody(const Side& side) {
  return fmt::format(
      "<input type=\"button\" id=\"{0}_input\" value=\"Ara\" "
      "onclick=\"__doPostBack({1},'')\">"
      "<div id=\"{2}\" class=\"RadGrid\">{3}</div>",
      id(side.search), htmlEscape(jsLiteral(kT + std::string(side.search))), id(side.grid),
      gridInner(side, -1, -1));
}

std::string pageBody(const AtsStockScenario& ats) {
  std::string filters;
  for (const char* suffix :
       {"cbxProduct_Input", "cbxComPre_Input", "cbxLicenseOwner_Input", "cbxLicenceOwnerId_Input",
        "cbxStockPlaceType_Input", "cbxVaccineLicenceType_Input", "txtSerialNo",
        "dpExpiryDateBegin_dateInput", "dpExpiryeDateEnd_dateInput"}) {
    auto it = ats.filters.find(suffix);
    filters += fmt::format("<input id=\"{}\" class=\"rcbInput\" value=\"{}\">", id(suffix),
                           htmlEscape(it == ats.filters.end() ? "" : it->second));
  }
  return filters + "<h2>Bütün</h2>" + sideBody(kBox) + "<h2>Parça</h2>" + sideBody(kUnit);
}

}  // namespace

void addAtsStockPages(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost);

  server.route(app, "GET", kAtsStockPage, [&server](const Request&) {
    Scenario sc = server.scenario();
    if (sc.stock.ats.approvalRedirect) return Reply::redirect(kAtsApprovalPage);
    Reply r;
    r.body = webFormsPage(server, {.title = "Aşı Stok Sorgulama",
                                   .body = pageBody(sc.stock.ats),
                                   .script = stockPostbackScript(),
                                   .postbackManager = false});
    return r;
  });

  server.route(app, "POST", kAtsStockPage, [&server](const Request& req) {
    Scenario sc = server.scenario();
    const auto& ats = sc.stock.ats;
    auto posted = nlohmann::json::parse(req.body, nullptr, false);
    std::string target = posted.is_object() ? posted.value("__EVENTTARGET", "") : "";
    if (ats.searchSilent) {
      Reply r = Reply::json("{}");
      r.delay = std::chrono::milliseconds(sc.postbackMs);
      return r;
    }
    nlohmann::json grids = nlohmann::json::object();
    if (target == kT + std::string(kBox.search))
      grids[id(kBox.grid)] = gridInner(kBox, ats.boxRows, ats.boxTotal);
    if (target == kT + std::string(kUnit.search))
      grids[id(kUnit.grid)] = gridInner(kUnit, ats.unitRows, ats.unitTotal);
    Reply r =
        Reply::json(nlohmann::json{{"viewState", server.nextViewState()}, {"grids", grids}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
    r.delay = std::chrono::milliseconds(sc.postbackMs);
    return r;
  });

  server.route(app, "GET", kExportPath, [&server](const Request& req) {
    const auto ats = server.scenario().stock.ats;
    if (req.param("grid") == kUnit.key)
      return excelDownload(ats.unitExport, ats.unitExportStuck, "AsiParcaStok.xls");
    return excelDownload(ats.boxExport, false, "AsiButunStok.xls");
  });

  server.route(app, "GET", kAtsApprovalPage, [&server](const Request&) {
    Reply r;
    r.body = webFormsPage(server, {.title = "Aşı Sipariş Onayı",
                                   .body = "<p>Onay bekleyen aşı siparişiniz var.</p>"});
    return r;
  });
}

}  // namespace korvane::standins::ministry
