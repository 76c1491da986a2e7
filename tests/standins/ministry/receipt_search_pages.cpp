// The animal search windows of the e-Reçete and vaccine forms: by microchip
// ("KKBSAnimalSearchModalPage") and by system ear tag
// ("ReceiptOtherAnimalSearchModalPage"), each with a province combo, the
// number field, a search answered over the network, a result grid with
// check boxes and the transfer to the opener's form.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

struct SearchPage {
  const char* name;
  const char* prefix;
  const char* field;
  const char* grid;
  const char* province;
};

constexpr SearchPage kPages[] = {
    {"KKBSAnimalSearchModalPage",
     "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UCKKBSAnimalSearch_", "txtChipNo",
     "radGridAnimal", "UCProvinceDistrictNeigbourhood_cbxProvince"},
    {"ReceiptOtherAnimalSearchModalPage",
     "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UcReceiptOtherAnimalSearch_",
     "txtSystemTagId", "radGridOtherAnimalSearch", "UCRegion_cbxProvince"},
    // The vaccine certificate form's two.
    {"VaccineKKBSAnimalSearchModalPage",
     "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UCVaccineKKBSAnimalSearch_",
     "txtChipNo", "radGridAnimal", "UCProvinceDistrictNeigbourhood_cbxProvince"},
    {"VaccineReceiptOtherAnimalSearchModalPage",
     "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UcVaccineReceiptOtherAnimalSearch_",
     "txtSystemTagId", "radGridOtherAnimalSearch", "UCRegion_cbxProvince"},
};

const char* kSearchScript = R"js(
(function () {
  var cfg = window.__cfg, X = cfg.prefix;
  function $id(x) { return document.getElementById(x); }
  var prov = X + cfg.province;
  $id(prov + "_Arrow").onclick = function () {
    var dd = $id(prov + "_DropDown");
    dd.style.display = dd.style.display === "none" ? "block" : "none";
  };
  Array.prototype.forEach.call($id(prov + "_DropDown").querySelectorAll("li.rcbItem"), function (li) {
    li.onclick = function () {
      $id(prov + "_Input").value = li.textContent.trim();
      $id(prov + "_DropDown").style.display = "none";
    };
  });
  if (cfg.rewriteSilent) {
    // The first write is lost; the report of the second is swallowed on its
    // way to the opener (which the window gets back at once).
    var field = $id(X + cfg.field), writes = 0;
    field.addEventListener("change", function () {
      if (++writes === 1) { field.value = ""; return; }
      if (writes !== 2) return;
      var real = window.opener;
      window.opener = { set __korvaneField(v) { window.opener = real; } };
    });
  }
  var grid = X + cfg.grid;
  $id(X + "btnSearch").onclick = function () {
    var v = $id(X + cfg.field).value;
    fetch(location.pathname + "?ara=" + encodeURIComponent(v) +
          "&il=" + encodeURIComponent($id(prov + "_Input").value))
      .then(function (r) { return r.json(); })
      .then(function (d) {
        var tbody = $id(grid).querySelector("tbody");
        tbody.innerHTML = "";
        d.rows.forEach(function (cells, i) {
          var tr = document.createElement("tr");
          var td = document.createElement("td");
          var box = document.createElement("input");
          box.type = "checkbox";
          box.id = grid + "_ctl00_ctl" + (4 + 2 * i) + "_gridchkBoxAnimalIscheckedTempColumn";
          td.appendChild(box);
          tr.appendChild(td);
          cells.forEach(function (c) {
            var cell = document.createElement("td");
            cell.textContent = c;
            tr.appendChild(cell);
          });
          tbody.appendChild(tr);
        });
      });
  };
  $id(X + "btnAddBulkAnimal").onclick = function () {
    var rows = [];
    $id(grid).querySelectorAll("input[type=checkbox]").forEach(function (b) {
      if (!b.checked) return;
      var cells = Array.prototype.slice.call(b.closest("tr").cells, 1);
      rows.push(cells.map(function (c) { return c.textContent; }));
    });
    if (window.opener && window.opener.__receiptTransfer) window.opener.__receiptTransfer(rows);
    setTimeout(function () { window.close(); }, 100);
  };
})();
)js";

std::string pageBody(const SearchPage& p) {
  std::string X = p.prefix;
  std::string prov = X + p.province;
  return fmt::format(
      R"html(<div id="{prov}" class="RadComboBox"><input id="{prov}_Input" value="Ankara" readonly>
<a id="{prov}_Arrow" href="javascript:void(0)">▼</a>
<div id="{prov}_DropDown" style="display:none"><ul><li class="rcbItem">Seçiniz</li>
<li class="rcbItem">Ankara</li><li class="rcbItem">İstanbul</li></ul></div></div>
<input id="{X}{field}" value="">
<input type="button" id="{X}btnSearch" value="Ara">
<table id="{X}{grid}"><tbody></tbody></table>
<input type="button" id="{X}btnAddBulkAnimal" value="Transfer Et">)html",
      fmt::arg("prov", prov), fmt::arg("X", X), fmt::arg("field", p.field),
      fmt::arg("grid", p.grid));
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

void addReceiptSearchPages(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost);
  for (const SearchPage& p : kPages) {
    std::string path = std::string(kModalDir) + p.name + ".aspx";
    server.route(app, "GET", path, [&server, &p](const Request& req) {
      Scenario sc = server.scenario();
      if (req.params.count("ara") > 0) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& row : sc.receipt.animalRows) {
          nlohmann::json cells = nlohmann::json::array();
          for (const auto& c : row)
            cells.push_back(replaceAll(c, "{ara}", req.param("ara")));
          rows.push_back(cells);
        }
        Reply r = Reply::json(nlohmann::json{{"rows", rows}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
        r.delay = std::chrono::milliseconds(sc.searchMs);
        return r;
      }
      nlohmann::json cfg = {{"prefix", p.prefix},
                            {"field", p.field},
                            {"grid", p.grid},
                            {"province", p.province},
                            {"rewriteSilent", sc.receipt.chipRewriteSilent}};
      Reply r;
      r.body =
          webFormsPage(server, {.title = p.name,
                                .body = pageBody(p),
                                .script = "window.__cfg = " + cfg.dump() + ";\n" + kSearchScript});
      return r;
    });
  }
}

}  // namespace korvane::standins::ministry
