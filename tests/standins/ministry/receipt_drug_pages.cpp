// The drug side of the e-Reçete form: the drug grid with its insert row,
// quantity postback and commit, each committed row's nested dose grid (a
// check-box animal combo, locked fields, the count radio, the save), and
// the pharmacy stock search window ("UcPharmacyStockSearchForReceiptModalPage")
// with its two stock kinds, a sortable "Son Kullanma" column and select
// links whose handler and postback fill the drug row and close the window.
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/unicode_case.h"
#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

constexpr const char* kStockPage = "UcPharmacyStockSearchForReceiptModalPage";
constexpr const char* kStockPrefix =
    "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UcPharmacyStockSearchForReceipt_";
constexpr const char* kRadioPrefix =
    "ContentPlaceHolder1_ContentPlaceHolderBody_UcPharmacyStockSearchForReceipt_rbtnStockType_";

const char* kDrugScript = R"js(
(function () {
  var cfg = window.__cfg, P = cfg.prefix, D = cfg.drug;
  function $id(x) { return document.getElementById(x); }
  var pending = [];
  Sys.WebForms.PageRequestManager.getInstance().add_endRequest(function () {
    var q = pending; pending = [];
    q.forEach(function (f) { f(); });
  });
  function postback(target, then) {
    if (then) pending.push(then);
    __doPostBack(target, "");
  }
  function input(id, value, attrs) {
    return '<input id="' + id + '" value="' + (value || "") + '"' + (attrs || "") + '>';
  }
  function button(id, label) {
    return '<input type="button" id="' + id + '" value="' + label + '"' +
        (D.hiddenCommitButtons ? ' style="display:none"' : "") + ">";
  }
  // "0,30" shows as "0,3", as the ministry's numeric boxes do.
  function tidy(v) {
    return v.indexOf(",") < 0 ? v : v.replace(/0+$/, "").replace(/,$/, "");
  }
  // A handler that takes its time (its click's release is answered late),
  // and the presses each button saw.
  window.__presses = {};
  function pressed(name) {
    window.__presses[name] = (window.__presses[name] || 0) + 1;
    for (var t = Date.now(); Date.now() - t < D.slowHandlerMs;) {}
  }

  var G = P + "RadGridStock", tbody = $id(G).querySelector("tbody");
  var E = G + "_ctl00_ctl02_ctl02_";

  $id(G + "_ctl00_ctl02_ctl00_InitInsertButton").onclick = function () {
    postback("InitInsert", openInsertRow);
  };
  function searchIcon(id, target) {
    return '<span id="' + id + '" onclick="window.__stockTarget = ' + target + "; window.open('" +
        cfg.modalDir + cfg.stockPage + ".aspx', 'stok', 'width=900,height=600')\">🔍</span>";
  }
  function openInsertRow() {
    if ($id(E + "txtStockProductName")) return;
    var tr = document.createElement("tr");
    tr.id = G + "_ctl00_ctl02_ctl02";
    tr.innerHTML = "<td>" + input(E + "txtStockProductName", "", " readonly") +
        searchIcon(E + "imgStockSearch", "null") +
        '<input type="hidden" id="' + E + 'hiddenStockType" value="">' +
        '<span id="' + E + 'lblBatch"></span></td>' +
        "<td>" + input(E + "txtStockQuantity") + "</td><td>" + input(E + "txtStockAmount") +
        "</td><td>" + button(E + "PerformInsertButton", "Kaydet") + "</td>";
    tbody.appendChild(tr);
    ["txtStockQuantity", "txtStockAmount"].forEach(function (f) {
      var q = $id(E + f);
      q.addEventListener("change", function () {
        postback("quantity", function () { q.value = D.quantityShown || tidy(q.value); });
      });
    });
    $id(E + "PerformInsertButton").onclick = function () {
      pressed("PerformInsert");
      var cells = [$id(E + "txtStockProductName").value, $id(E + "lblBatch").textContent,
                   $id(E + "txtStockQuantity").value || $id(E + "txtStockAmount").value];
      // Each press the server takes adds a row.
      postback("PerformInsert", function () { commit(cells); });
    };
  }
  // Called by the stock window's selection: the edit row, or the committed
  // row whose own search icon opened the window.
  window.__stockSelected = function (b) {
    var t = window.__stockTarget;
    window.__stockTarget = null;
    if (t) {
      var row = $id(t);
      if (row) row.cells[0].firstChild.textContent = b.name;
      return;
    }
    var name = $id(E + "txtStockProductName");
    if (!name) return;
    if (b.kind === "1" && D.openStockFillsNothing) return;
    name.value = b.name;
    $id(E + "lblBatch").textContent = b.batch;
    $id(E + "hiddenStockType").value = b.kind === "1" && D.openStockWrongType ? "0" : b.kind;
  };

  // Rows are numbered by their place, as the ministry's grid does: a row on
  // top renumbers the rows below it and their dose grids.
  function renumber() {
    var n = 0;
    Array.prototype.forEach.call(tbody.querySelectorAll("tr.drugRow"), function (tr) {
      var id = G + "_ctl00__" + n;
      var DT = G + "_ctl00_ctl" + (10 + 2 * n) + "_Detail" + (10 + 2 * n);
      tr.id = id;
      var holder = tr.nextElementSibling;
      var t = holder && holder.className === "detailHolder" ? holder.querySelector("table") : null;
      if (t) {
        var old = t.id;
        t.querySelectorAll("[id]").forEach(function (e) { e.id = DT + e.id.slice(old.length); });
        t.id = DT;
      }
      n++;
    });
  }
  function commit(cells) {
    if (D.commitStaysOpen) return;
    var edit = $id(G + "_ctl00_ctl02_ctl02");
    if (edit) edit.remove();
    if (D.commitDropsRow) return;
    var tr = document.createElement("tr");
    tr.className = "drugRow";
    cells.forEach(function (c) {
      var td = document.createElement("td");
      td.appendChild(document.createTextNode(c));
      tr.appendChild(td);
    });
    var holder = document.createElement("tr");
    holder.className = "detailHolder";
    if (!D.noDoseGrid) {
      holder.innerHTML = '<td colspan="4"><table id="pending"><thead><tr><th>Uygulama Dozu</th>' +
          "<th>Uygulama Yolu</th><th>Açıklama</th><th>Sıklık</th><th>Süre</th><th>Hayvan</th>" +
          (D.doseRowDate ? "<th>Tarih</th>" : "") + "</tr></thead><tbody><tr><td>" +
          button("pending_ctl00_ctl02_ctl00_AddNewRecordButton", "Yeni Doz") +
          "</td></tr></tbody></table></td>";
    }
    var first = tbody.querySelector("tr.drugRow");
    if (D.newRowsOnTop && first) {
      tbody.insertBefore(tr, first);
      tbody.insertBefore(holder, first);
    } else {
      var editRow = $id(G + "_ctl00_ctl02_ctl02");
      tbody.insertBefore(tr, editRow);
      tbody.insertBefore(holder, editRow);
    }
    if (D.staleSearchTriggers) {
      var mark = "row" + Date.now() + Math.random();
      tr.setAttribute("data-mark", mark);
      var span = document.createElement("span");
      span.innerHTML = searchIcon("", "document.querySelector('[data-mark=\\'" + mark +
                                      "\\']').id");
      tr.cells[0].appendChild(span.firstChild);
    }
    renumber();
    var add = holder.querySelector('[id$="_AddNewRecordButton"]');
    if (add) {
      add.onclick = function () {
        pressed("AddNewRecord");
        var DT = this.closest("table").id;
        postback("AddNewRecord", function () { openDoseRow(DT); });
      };
    }
  }

  function tagCombo(C) {
    var items = D.doseAnimals.map(function (a) {
      return '<li class="rcbItem"><input type="checkbox" class="rcbCheckBox">' + a + "</li>";
    }).join("");
    return '<div id="' + C + '" class="RadComboBox">' + input(C + "_Input", "", " readonly") +
        '<a id="' + C + '_Arrow" href="javascript:void(0)">▼</a>' +
        '<input type="hidden" id="' + C + '_ClientState" value="">' +
        '<div id="' + C + '_DropDown" style="display:none"><div class="rcbCheckAllItems">' +
        '<input type="checkbox" class="rcbCheckAllItemsCheckBox">Tümü</div><ul>' + items +
        "</ul></div></div>";
  }
  function wireTagCombo(C) {
    $id(C + "_Arrow").onclick = function () {
      var dd = $id(C + "_DropDown");
      dd.style.display = dd.style.display === "none" ? "block" : "none";
    };
    var all = $id(C + "_DropDown").querySelector(".rcbCheckAllItemsCheckBox");
    var boxes = Array.prototype.slice.call($id(C + "_DropDown").querySelectorAll("li input"));
    function state() {
      var idx = [];
      boxes.forEach(function (b, i) { if (b.checked) idx.push(i); });
      all.checked = idx.length === boxes.length;
      $id(C + "_ClientState").value = JSON.stringify({ checkedIndices: idx });
      $id(C + "_Input").value = idx.length === boxes.length ? "Tümü" : idx.length + " hayvan";
    }
    boxes.forEach(function (b) { b.addEventListener("change", state); });
    all.addEventListener("change", function (e) {
      boxes.forEach(function (b) { b.checked = e.target.checked; });
      state();
    });
    if (D.doseAnimalsTicked) {
      boxes.forEach(function (b) { b.checked = true; });
      state();
    }
  }

  function openDoseRow(DT) {
    var R = DT + "_ctl00_ctl02_ctl03_";
    if ($id(R + "txtApplicationQuantity")) return;
    var tr = document.createElement("tr");
    tr.id = DT + "_ctl00_ctl02_ctl03";
    tr.innerHTML = "<td>" + tagCombo(R + "cbxAnimalTagId") +
        input(R + "txtApplicationQuantity") + input(R + "cbxAppType_Input", D.route, " readonly") +
        input(R + "txtAppTypeExplanation") + input(R + "txtDayPeriod", "1") +
        input(R + "txtAppPeriod", "1") +
        '<input type="radio" name="' + R + 'kind" id="' + R + 'rbtnAppperiodOrAppTimecount_0" checked>' +
        "Tedavi Süresi" +
        '<input type="radio" name="' + R + 'kind" id="' + R + 'rbtnAppperiodOrAppTimecount_1">' +
        "Uygulama Sayısı" + input(R + "txtAppSpan", "", D.spanLocked ? " disabled" : "") +
        button(R + "btnSave", "Kaydet") + "</td>";
    $id(DT).querySelector("tbody").appendChild(tr);
    wireTagCombo(R + "cbxAnimalTagId");
    var counted = false;
    var $r = function (s) { return tr.querySelector('[id$="_' + s + '"]') || $id(R + s); };
    $r("txtDayPeriod").addEventListener("change", function () {
      postback("DayPeriod", function () {
        var n = parseInt($r("txtDayPeriod").value, 10);
        var f = $r("txtAppPeriod");
        f.disabled = n > 1;
        if (n > 1) f.value = "1";
      });
    });
    $r("rbtnAppperiodOrAppTimecount_1").addEventListener("change", function () {
      postback("AppTimecount", function () {
        if (D.countRadioIgnored) $r("rbtnAppperiodOrAppTimecount_0").checked = true;
        else counted = true;
      });
    });
    $r("btnSave").onclick = function () {
      pressed("DoseSave");
      var v = function (s) { return $r(s).value; };
      var cells = [D.doseDropsQuantity ? "" : v("txtApplicationQuantity") + " ml",
                   v("cbxAppType_Input"), v("txtAppTypeExplanation"),
                   "Her " + v("txtDayPeriod") + " günde " + v("txtAppPeriod") + " kez",
                   (counted ? "Uygulama Sayısı: " : "Tedavi Süresi: ") + v("txtAppSpan"),
                   v("cbxAnimalTagId_Input")].concat(D.doseRowDate ? [D.doseRowDate] : []);
      postback("DoseSave", function () {
        if (D.doseStaysOpen) return;
        var table = tr.closest("table") || $id(DT);
        var rows = table.querySelectorAll('tr[id*="__"]').length;
        tr.remove();
        var done = document.createElement("tr");
        done.id = table.id + "__" + rows;
        cells.forEach(function (c) {
          var td = document.createElement("td");
          td.textContent = c;
          done.appendChild(td);
        });
        table.querySelector("tbody").appendChild(done);
      });
    };
  }
})();
)js";

const char* kStockScript = R"js(
(function () {
  var cfg = window.__cfg, X = cfg.prefix;
  function $id(x) { return document.getElementById(x); }
  var kind = "0";
  var post = window.__doPostBack;
  window.__doPostBack = function (t, a) { window.__postedTarget = t; post(t, a); };
  Sys.WebForms.PageRequestManager.getInstance().add_endRequest(function () {
    var t = window.__postedTarget || "";
    if (t.indexOf("SelectlinkButton") < 0 || !window.__batch) return;
    if (window.opener && window.opener.__stockSelected) {
      window.opener.__stockSelected(window.__batch);
      setTimeout(function () { window.close(); }, 100);
    }
  });
  function isoOf(t) {
    var m = /(\d{1,2})\.(\d{1,2})\.(\d{4})/.exec(t || "");
    return m ? m[3] + "-" + ("0" + m[2]).slice(-2) + "-" + ("0" + m[1]).slice(-2) : "9999";
  }
  function byExpiry(rows) {
    return rows.slice().sort(function (x, y) {
      return isoOf(x.expiry) < isoOf(y.expiry) ? -1 : isoOf(x.expiry) > isoOf(y.expiry) ? 1 : 0;
    });
  }
  // Draws a result grid: rows of {name, batch, expiry}; options expiryColumn
  // (default true), productHeader (default "Ürün"), handlerStops (the
  // select handler answers false), kind, dir (the order it is sorted in).
  window.__stockRender = function (gridID, rows, opt) {
    opt = opt || {};
    var withExpiry = opt.expiryColumn !== false;
    var old = $id(gridID);
    if (old) old.remove();
    var t = document.createElement("table");
    t.id = gridID;
    var head = "<thead><tr><th>" + (opt.productHeader || "Ürün") + "</th><th>Parti</th>" +
        (withExpiry ? '<th><a href="javascript:void(0)">Son  Kullanma\n Tarihi</a></th>' : "") +
        "<th></th></tr></thead>";
    t.innerHTML = head + "<tbody></tbody>";
    rows.forEach(function (r, i) {
      var tr = document.createElement("tr");
      tr.id = gridID + "_ctl00__" + i;
      var cells = [r.name, r.batch].concat(withExpiry ? [r.expiry] : []);
      cells.forEach(function (c) {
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
        window.__batch = { name: r.name, batch: r.batch, kind: opt.kind || kind };
        return !opt.handlerStops;
      };
      td.appendChild(a);
      tr.appendChild(td);
      t.querySelector("tbody").appendChild(tr);
    });
    if (withExpiry) {
      // Ascending first, then the other way; the grid re-renders sortMs late.
      t.querySelector("th a").onclick = function () {
        var dir = opt.dir === "asc" ? "desc" : "asc";
        var sorted = byExpiry(rows);
        if (dir === "desc") sorted.reverse();
        var next = Object.assign({}, opt, { dir: dir });
        var draw = function () { window.__stockRender(gridID, sorted, next); };
        if (cfg.sortMs > 0) setTimeout(draw, cfg.sortMs); else draw();
      };
    }
    $id("gridHost").appendChild(t);
  };
  function gridOf(k) { return X + (k === "1" ? "radGridOpenStock" : "radGridStock"); }
  ["0", "1"].forEach(function (k) {
    $id(cfg.radio + k).addEventListener("change", function () {
      kind = k;
      $id("gridHost").innerHTML = "";
    });
  });
  $id(X + "btnSearch").onclick = function () {
    var k = kind;
    fetch(location.pathname + "?ara=" + encodeURIComponent($id(X + "txtProductName").value) +
          "&tur=" + k)
      .then(function (r) { return r.json(); })
      .then(function (d) {
        var opt = { kind: k, handlerStops: cfg.handlerStops };
        if (cfg.sortedAscending) opt.dir = "asc";
        window.__stockRender(gridOf(k), cfg.sortedAscending ? byExpiry(d.rows) : d.rows, opt);
      });
  };
})();
)js";

std::string stockBody() {
  std::string X = kStockPrefix, R = kRadioPrefix;
  return "<input type=\"radio\" name=\"stokTuru\" id=\"" + R +
         "0\" value=\"0\" checked><label>Bütün Stok</label>\n<input type=\"radio\" "
         "name=\"stokTuru\" id=\"" +
         R + "1\" value=\"1\"><label>Açık Stok</label>\n<input id=\"" + X +
         "txtProductName\" value=\"\">\n<input type=\"button\" id=\"" + X +
         "btnSearch\" value=\"Ara\">\n<div id=\"gridHost\"></div>";
}

// Lower case the Turkish way, with the dotted and dotless i as one.
std::string foldTR(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 'I' ||
        (s[i] == '\xC4' && i + 1 < s.size() && (s[i + 1] == '\xB0' || s[i + 1] == '\xB1'))) {
      out += 'i';
      if (s[i] != 'I') ++i;
    } else {
      out += s[i];
    }
  }
  return korvane::base::toLowerUnicode(out);
}

}  // namespace

std::string drugGridBody() {
  return R"html(
<table id="P_RadGridStock"><tbody>
  <tr><td><input type="button" id="P_RadGridStock_ctl00_ctl02_ctl00_InitInsertButton" value="Yeni İlaç Ekle"></td></tr>
</tbody></table>
)html";
}

std::string drugGridScript() {
  return kDrugScript;
}

nlohmann::json drugConfig(const ReceiptScenario& rx) {
  return {{"quantityShown", rx.quantityShown},
          {"commitStaysOpen", rx.drugCommitStaysOpen},
          {"doseStaysOpen", rx.doseStaysOpen},
          {"spanLocked", rx.spanLocked},
          {"doseAnimals", rx.doseAnimals},
          {"route", rx.route},
          {"openStockWrongType", rx.openStockWrongType},
          {"openStockFillsNothing", rx.openStockFillsNothing},
          {"staleSearchTriggers", rx.staleSearchTriggers},
          {"newRowsOnTop", rx.newRowsOnTop},
          {"slowHandlerMs", rx.slowHandlerMs},
          {"hiddenCommitButtons", rx.hiddenCommitButtons},
          {"noDoseGrid", rx.noDoseGrid},
          {"commitDropsRow", rx.commitDropsRow},
          {"countRadioIgnored", rx.countRadioIgnored},
          {"doseAnimalsTicked", rx.doseAnimalsTicked},
          {"doseDropsQuantity", rx.doseDropsQuantity},
          {"doseRowDate", rx.doseRowDate}};
}

void addReceiptStockPages(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost);
  const std::string path = std::string(kModalDir) + kStockPage + ".aspx";
  server.route(app, "GET", path, [&server](const Request& req) {
    Scenario sc = server.scenario();
    if (req.params.count("ara") > 0) {
      const auto& stock = req.param("tur") == "1" ? sc.receipt.openStock : sc.receipt.wholeStock;
      std::string want = foldTR(req.param("ara"));
      nlohmann::json rows = nlohmann::json::array();
      for (const auto& b : stock) {
        if (foldTR(b.name).find(want) == std::string::npos) continue;
        rows.push_back({{"name", b.name}, {"batch", b.batch}, {"expiry", b.expiry}});
      }
      Reply r = Reply::json(nlohmann::json{{"rows", rows}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace));
      r.delay = std::chrono::milliseconds(sc.searchMs);
      return r;
    }
    nlohmann::json cfg = {{"prefix", kStockPrefix},
                          {"radio", kRadioPrefix},
                          {"handlerStops", sc.receipt.selectHandlerStops},
                          {"sortedAscending", sc.receipt.stockSortedAscending},
                          {"sortMs", sc.receipt.stockSortMs}};
    Reply r;
    r.body =
        webFormsPage(server, {.title = kStockPage,
                              .body = stockBody(),
                              .script = "window.__cfg = " + cfg.dump() + ";\n" + kStockScript});
    return r;
  });
  server.route(app, "POST", path,
               [&server](const Request& req) { return postbackReply(server, req); });
}

}  // namespace korvane::standins::ministry
