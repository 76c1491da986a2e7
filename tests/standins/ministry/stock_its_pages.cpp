// The İTS application: the HBS bridge page that leads there, its landing
// page with the greeting question box, the stock search page with its seven
// filters, grid and search postback, and the grid's Excel export.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"
#include "stock_grid.h"

namespace korvane::standins::ministry {

namespace {

constexpr const char* kP = "ctl00_ContentHolder_";
constexpr const char* kGridID = "ctl00_ContentHolder_radGridStockSearch";
constexpr const char* kExportID =
    "ctl00_ContentHolder_radGridStockSearch_ctl00_ctl02_ctl00_ExportToExcelButton";
constexpr const char* kExportPath = "/Pages/StockExport.ashx";

std::string input(const std::string& id, const std::string& value, const std::string& cls = "") {
  return fmt::format("<input id=\"{}{}\" class=\"{}\" value=\"{}\">", kP, htmlEscape(id),
                     htmlEscape(cls), htmlEscape(value));
}

std::string stockBody(const ItsStockScenario& its, bool typed) {
  std::string product = its.productFilter.empty()
                            ? input("cbxProduct_Input", "Ürün Seçiniz", "rcbInput rcbEmptyMessage")
                            : input("cbxProduct_Input", its.productFilter, "rcbInput");
  // A list opened for one kind comes with that kind chosen.
  std::string presentation = typed ? input("cbxPresentation_Input", "Aşı", "rcbInput")
                                   : input("cbxPresentation_Input", "", "rcbInput");
  return product + presentation + input("txtSerialNumber", "  ") + input("txtAmountFirst", "") +
         input("txtAmountEnd", "") + input("dateExpiryBegin_dateInput", "") +
         input("dateExpiryEnd_dateInput", "") +
         "<input type=\"button\" id=\"ctl00_ContentHolder_btnSearch_input\" value=\"Ara\" "
         "onclick=\"__doPostBack('ctl00$ContentHolder$btnSearch','')\">" +
         fmt::format("<div id=\"{}\" class=\"RadGrid\">{}</div>", kGridID,
                     stockGridInner(kExportID, kExportPath, -1, -1));
}

}  // namespace

void addItsStockPages(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost), its(korvane::ministry::itsAppHost),
      portal(korvane::ministry::hbsPortalHost);

  server.route(app, "GET", kItsBridgePage, [&server, its, portal](const Request&) {
    if (server.scenario().stock.its.bridgeSignedOut)
      return Reply::redirect("https://" + portal + "/");
    return Reply::redirect("https://" + its + "/Default.aspx");
  });

  server.route(its, "GET", "/Default.aspx", [&server](const Request&) {
    std::string box;
    if (server.scenario().stock.its.greeting) {
      // A hidden cancel link first: only visible answers may be chosen.
      box =
          "<a id=\"lnkGizliIptal\" href=\"/Pages/Iptal.aspx\" style=\"display:none\">İptal</a>"
          "<div id=\"soruKutusu\"><p>Bekleyen stok bildirimleriniz var. Şimdi görmek ister "
          "misiniz?</p>"
          "<input type=\"button\" id=\"btnEvet\" value=\"Evet\" "
          "onclick=\"location.href='/Pages/Bildirim.aspx'\">"
          "<input type=\"button\" id=\"btnHayir\" value=\"Hayır \" "
          "onclick=\"document.getElementById('soruKutusu').style.display='none';"
          "window.declined=(window.declined||0)+1\"></div>";
    }
    Reply r;
    r.body = webFormsPage(server, {.title = "İTS Ana Sayfa", .body = "<h1>İTS</h1>" + box});
    return r;
  });

  server.route(its, "GET", kItsStockPage, [&server](const Request& req) {
    Scenario sc = server.scenario();
    if (sc.stock.its.typedLandings > 0 && req.param("type").empty()) {
      --sc.stock.its.typedLandings;
      server.setScenario(sc);
      return Reply::redirect(std::string(kItsStockPage) + "?type=1");
    }
    Reply r;
    r.body = webFormsPage(server, {.title = "Stok Sorgulama",
                                   .body = stockBody(sc.stock.its, !req.param("type").empty()),
                                   .script = stockPostbackScript(),
                                   .postbackManager = false});
    return r;
  });

  server.route(its, "POST", kItsStockPage, [&server](const Request&) {
    Scenario sc = server.scenario();
    nlohmann::json answer = nlohmann::json::object();
    if (!sc.stock.its.searchSilent) {
      answer["viewState"] = server.nextViewState();
      answer["grids"] = {
          {kGridID, stockGridInner(kExportID, kExportPath, sc.stock.its.rows, sc.stock.its.rows)}};
    }
    Reply r = Reply::json(answer.dump());
    r.delay = std::chrono::milliseconds(sc.postbackMs);
    return r;
  });

  server.route(its, "GET", kExportPath, [&server](const Request&) {
    const auto its = server.scenario().stock.its;
    return excelDownload(its.exportBody, its.exportStuck, "StokListesi.xls");
  });
}

}  // namespace korvane::standins::ministry
