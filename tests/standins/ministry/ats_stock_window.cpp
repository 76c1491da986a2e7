// The vaccine stock window of the ATS certificate form
// ("UcVaccineStockSearchModalPage"): the stock-type radio group (whole
// boxes "0", pieces "2"), the lot field, a search answered over the
// network that draws the chosen kind's grid, and select links whose
// postback hands the lot to the opener's vaccine row and closes the window.
#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

constexpr const char* kStockPrefix =
    "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UcVaccineStockSearch_";
constexpr const char* kGroup =
    "ctl00$ctl00$ContentPlaceHolder1$ContentPlaceHolderBody$UcVaccineStockSearch$rbtnStockType";

const char* kStockScript = R"js(
(function () {
  var cfg = window.__cfg, X = cfg.prefix;
  function $id(x) { return document.getElementById(x); }
  var post = window.__doPostBack;
  window.__doPostBack = function (t, a) { window.__postedTarget = t; post(t, a); };
  Sys.WebForms.PageRequestManager.getInstance().add_endRequest(function () {
    var t = window.__postedTarget || "";
    if (t.indexOf("SelectlinkButton") < 0 || !window.__lot) return;
    if (window.opener && window.opener.__atsStockSelected) {
      window.opener.__atsStockSelected(window.__lot);
      setTimeout(function () { window.close(); }, 100);
    }
  });
  function kind() {
    var r = document.querySelector('input[name="' + cfg.group + '"]:checked');
    return r ? r.value : "0";
  }
  function render(k, rows) {
    ["radGridStock", "radGridPieceStock"].forEach(function (g) {
      var old = $id(X + g);
      if (old) old.remove();
    });
    var gridID = X + (k === "2" ? "radGridPieceStock" : "radGridStock");
    var t = document.createElement("table");
    t.id = gridID;
    t.innerHTML = "<thead><tr><th>Ürün</th><th>Seri No</th><th>SKT</th><th>Miktar</th>" +
        "<th></th></tr></thead><tbody></tbody>";
    var body = t.querySelector("tbody");
    if (!rows.length) {
      body.innerHTML = '<tr class="rgNoRecords"><td colspan="5">Kayıt bulunamadı</td></tr>';
    }
    rows.forEach(function (r, i) {
      var tr = document.createElement("tr");
      tr.className = i % 2 ? "rgAltRow" : "rgRow";
      tr.id = gridID + "_ctl00__" + i;
      [r.product, r.lot, r.expiry, r.quantityDesc].forEach(function (c) {
        var td = document.createElement("td");
        td.textContent = c;
        tr.appendChild(td);
      });
      var td = document.createElement("td");
      var a = document.createElement("a");
      var ctl = "ctl" + ("0" + (4 + 2 * i)).slice(-2);
      a.id = gridID + "_ctl00_" + ctl + "_SelectlinkButton";
      a.textContent = "Seç";
      a.href = "javascript:__doPostBack('" + gridID.replace(/_/g, "$") + "$ctl00$" + ctl +
          "$SelectlinkButton','')";
      a.onclick = function () {
        var applied = cfg.applied || k;
        window.__lot = { product: r.product, lot: r.lot, expiry: r.expiry,
                         quantityDesc: r.quantityDesc, comPre: r.comPre, kind: applied,
                         kindName: applied === "2" ? "Parça Stok" : "Bütün Stok" };
        return true;
      };
      td.appendChild(a);
      tr.appendChild(td);
      body.appendChild(tr);
    });
    $id("gridHost").appendChild(t);
  }
  $id(X + "btnSearch").onclick = function () {
    var k = kind();
    fetch(location.pathname + "?ara=" + encodeURIComponent($id(X + "txtSerialNo").value) +
          "&tur=" + k)
      .then(function (r) { return r.json(); })
      .then(function (d) { render(k, d.rows); });
  };
})();
)js";

std::string stockBody() {
  std::string X = kStockPrefix;
  return "<input type=\"radio\" name=\"" + std::string(kGroup) + "\" id=\"" + X +
         "rbtnStockType_0\" value=\"0\" checked><label>Bütün Stok</label>\n"
         "<input type=\"radio\" name=\"" +
         std::string(kGroup) + "\" id=\"" + X +
         "rbtnStockType_1\" value=\"2\"><label>Parça Stok</label>\n<input id=\"" + X +
         "txtSerialNo\" value=\"\">\n<input type=\"button\" id=\"" + X +
         "btnSearch\" value=\"Ara\">\n<div id=\"gridHost\"></div>";
}

std::string asciiLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

void addAtsStockWindow(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost);
  const std::string path = std::string(kModalDir) + kAtsStockModal + ".aspx";
  server.route(app, "GET", path, [&server](const Request& req) {
    Scenario sc = server.scenario();
    if (req.params.count("ara") > 0) {
      const auto& stock = req.param("tur") == "2" ? sc.ats.pieceStock : sc.ats.boxStock;
      std::string want = asciiLower(req.param("ara"));
      nlohmann::json rows = nlohmann::json::array();
      for (const auto& l : stock) {
        if (asciiLower(l.lot).find(want) == std::string::npos) continue;
        rows.push_back({{"product", l.product},
                        {"lot", l.lot},
                        {"expiry", l.expiry},
                        {"quantityDesc", l.quantityDesc},
                        {"comPre", l.comPre}});
      }
      Reply r = Reply::json(nlohmann::json{{"rows", rows}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace));
      r.delay = std::chrono::milliseconds(sc.searchMs);
      return r;
    }
    nlohmann::json cfg = {
        {"prefix", kStockPrefix}, {"group", kGroup}, {"applied", sc.ats.appliedStockType}};
    Reply r;
    r.body = webFormsPage(
        server, {.title = kAtsStockModal,
                 .body = stockBody(),
                 .script = "window.__cfg = " +
                           cfg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           ";\n" + kStockScript});
    return r;
  });
  server.route(app, "POST", path,
               [&server](const Request& req) { return postbackReply(server, req); });
}

}  // namespace korvane::standins::ministry
