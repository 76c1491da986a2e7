// The e-Reçete module page and prescription form on the application host.
#include <nlohmann/json.hpp>

#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

constexpr const char* kPrefix =
    "ctl00_ctl00_ctl00_bodyCPH_ContentPlaceHolder1_cntRECEIPTBodyContent_";

// JSON to embed in a script element: "</" cannot end the element.
std::string scriptJSON(const nlohmann::json& j) {
  std::string s = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' && i + 1 < s.size() && s[i + 1] == '/') {
      out += "<\\/";
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

const char* kFormBody = R"html(
<div id="P_cbxAnimalType" class="RadComboBox">
  <input id="P_cbxAnimalType_Input" readonly value="Seçiniz">
  <a id="P_cbxAnimalType_Arrow" href="javascript:void(0)">▼</a>
  <div id="P_cbxAnimalType_DropDown" style="display:none"><ul></ul></div>
</div>
<div id="P_dpTreatmentStartDate"><input id="P_dpTreatmentStartDate_dateInput"></div>
<table id="P_ReceiptAddOtherAnimal_RadOtherAnimal"><tbody>
  <tr id="P_ReceiptAddOtherAnimal_RadOtherAnimal_ctl00_ctl02_ctl00"><td id="animalButtons"></td></tr>
</tbody></table>
<input id="P_txtAnimalOwnerName" value="">
<input id="P_txtAnimalOwnerAddress" value="">
<input id="P_txtPersonIdNo" value="">
<div id="P_cbxDisease" class="RadComboBox">
  <a id="P_cbxDisease_Arrow" href="javascript:void(0)">Teşhis ▼</a>
  <div id="P_cbxDisease_DropDown" style="display:none"><div id="P_cbxDisease_i0_treeDisease"></div></div>
</div>
<input type="button" id="bodyCPH_ContentPlaceHolder1_cntRECEIPTBodyContent_imgAddDisease" value="+">
<div id="P_lbxDiagnosedDisease" class="RadListBox"><ul></ul></div>
<div id="P_cbxAnimalTagPick" class="RadComboBox">
  <input id="P_cbxAnimalTagPick_Input" readonly value="">
  <a id="P_cbxAnimalTagPick_Arrow" href="javascript:void(0)">▼</a>
  <input type="hidden" id="P_cbxAnimalTagPick_ClientState" value="">
  <div id="P_cbxAnimalTagPick_DropDown" style="display:none">
    <div class="rcbCheckAllItems"><input type="checkbox" class="rcbCheckAllItemsCheckBox">Tümü</div>
    <ul><li class="rcbItem"><input type="checkbox" class="rcbCheckBox">TR-12 Karabaş</li>
    <li class="rcbItem"><input type="checkbox" class="rcbCheckBox">900123456789012</li></ul>
  </div>
</div>
<input type="button" id="P_btnInsert2" value="Reçeteyi Onayla" onclick="window.saveClicked = true">
)html";

const char* kFormScript = R"js(
(function () {
  var cfg = window.__cfg, P = cfg.prefix;
  function $id(x) { return document.getElementById(x); }
  var registry = {};
  window.$find = function (id) { return registry[id] || null; };
  var pending = [];
  Sys.WebForms.PageRequestManager.getInstance().add_endRequest(function () {
    var q = pending; pending = [];
    q.forEach(function (f) { f(); });
  });
  function postback(target, then) {
    if (then) pending.push(then);
    __doPostBack(target, "");
  }
  function toggle(id) {
    var dd = $id(id);
    dd.style.display = dd.style.display === "none" ? "block" : "none";
  }

  // Species: the animal buttons appear once a species is chosen.
  var speciesList = $id(P + "cbxAnimalType_DropDown").querySelector("ul");
  cfg.species.forEach(function (name) {
    var li = document.createElement("li");
    li.className = "rcbItem";
    li.textContent = name;
    li.onclick = function () {
      $id(P + "cbxAnimalType_Input").value = name;
      $id(P + "cbxAnimalType_DropDown").style.display = "none";
      postback("cbxAnimalType", showAnimalButtons);
    };
    speciesList.appendChild(li);
  });
  $id(P + "cbxAnimalType_Arrow").onclick = function () { toggle(P + "cbxAnimalType_DropDown"); };

  var grid = P + "ReceiptAddOtherAnimal_RadOtherAnimal";
  function showAnimalButtons() {
    var cell = $id("animalButtons");
    if (cell.children.length) return;
    [["bntPetVet", "PetVet'ten Hayvan Ara ve Ekle", "KKBSAnimalSearchModalPage"],
     ["btnAnimalMultiple", "Hayvan Ara ve Ekle", "ReceiptOtherAnimalSearchModalPage"]]
      .forEach(function (b) {
        var e = document.createElement("input");
        e.type = "button";
        e.id = grid + "_ctl00_ctl02_ctl00_" + b[0];
        e.value = b[1];
        e.onclick = function () {
          window.open(cfg.modalDir + b[2] + ".aspx", "arama", "width=800,height=600");
        };
        cell.appendChild(e);
      });
  }
  var animals = 0;
  function addAnimalRow(cells) {
    var tr = document.createElement("tr");
    tr.id = grid + "_ctl00__" + animals++;
    cells.forEach(function (c) {
      var td = document.createElement("td");
      td.textContent = c;
      tr.appendChild(td);
    });
    $id(grid).querySelector("tbody").appendChild(tr);
  }
  if (cfg.animalOnForm) addAnimalRow(["900111222333444", "Pamuk", "Kedi"]);
  // Called by the search window with the ticked rows.
  window.__receiptTransfer = function (rows) {
    rows = JSON.parse(JSON.stringify(rows));
    postback("btnAddBulkAnimal", function () {
      rows.forEach(addAnimalRow);
      $id(P + "txtAnimalOwnerName").value = cfg.ownerName;
      $id(P + "txtAnimalOwnerAddress").value = cfg.ownerAddress;
      $id(P + "txtPersonIdNo").value = cfg.ownerTC;
    });
  };

  // Treatment date: typed (change) or set through the picker object.
  var dateInput = $id(P + "dpTreatmentStartDate_dateInput");
  if (cfg.hideDateInput) dateInput.style.display = "none";
  dateInput.addEventListener("change", function () { postback("dpTreatmentStartDate"); });
  function pad(n) { return (n < 10 ? "0" : "") + n; }
  registry[P + "dpTreatmentStartDate"] = {
    set_selectedDate: function (d) {
      dateInput.value = pad(d.getDate()) + "." + pad(d.getMonth() + 1) + "." + d.getFullYear();
      postback("dpTreatmentStartDate");
    }
  };

  // A check-box combo as the dose row's "Hayvan Seçimi": the client state
  // lists the ticked items.
  var tagCombo = P + "cbxAnimalTagPick";
  $id(tagCombo + "_Arrow").onclick = function () { toggle(tagCombo + "_DropDown"); };
  var tagBoxes = Array.prototype.slice.call(
      $id(tagCombo + "_DropDown").querySelectorAll("li.rcbItem input"));
  function tagState() {
    var idx = [], names = [];
    tagBoxes.forEach(function (b, i) {
      if (b.checked) { idx.push(i); names.push(b.parentNode.textContent.trim()); }
    });
    $id(tagCombo + "_ClientState").value = JSON.stringify({ checkedIndices: idx });
    $id(tagCombo + "_Input").value = idx.length === tagBoxes.length ? "Tümü" : names.join(", ");
  }
  tagBoxes.forEach(function (b) { b.addEventListener("change", tagState); });
  $id(tagCombo + "_DropDown").querySelector(".rcbCheckAllItemsCheckBox").addEventListener(
      "change", function (e) {
        tagBoxes.forEach(function (b) { b.checked = e.target.checked; });
        tagState();
      });

  // Disease tree: built when its combo is first opened.
  var treeID = P + "cbxDisease_i0_treeDisease", nodes = [];
  function render() {
    var host = $id(treeID);
    host.innerHTML = "";
    nodes.forEach(function (n, i) {
      var d = document.createElement("div");
      d.className = "rtLI";
      d.textContent = (n.get_checked() ? "☑ " : "☐ ") + n.get_text();
      d.style.marginLeft = (n.depth * 16) + "px";
      host.appendChild(d);
    });
  }
  function buildTree() {
    if (registry[treeID]) return;
    var tree = { get_allNodes: function () { return nodes; } };
    nodes = cfg.diseases.map(function (d) {
      var n = {
        checked: false,
        depth: 0,
        get_text: function () { return d.text; },
        get_value: function () { return d.value; },
        get_parent: function () { return d.parent < 0 ? tree : nodes[d.parent]; },
        get_checked: function () { return n.checked; },
        set_checked: function (b) { n.checked = !!b; render(); }
      };
      return n;
    });
    nodes.forEach(function (n, i) {
      for (var p = cfg.diseases[i].parent; p >= 0; p = cfg.diseases[p].parent) n.depth++;
    });
    registry[treeID] = tree;
    render();
  }
  if (cfg.treeBuilt) buildTree();
  if (cfg.diseaseOverlay) {
    $id(P + "cbxDisease_DropDown").style.cssText =
        "display:none;position:fixed;top:0;left:0;width:100%;height:100%;background:#fff;z-index:9";
  }
  $id(P + "cbxDisease_Arrow").onclick = function () {
    buildTree();
    toggle(P + "cbxDisease_DropDown");
  };
  $id("bodyCPH_ContentPlaceHolder1_cntRECEIPTBodyContent_imgAddDisease").onclick = function () {
    var picked = nodes.filter(function (n) {
      return n.get_checked() && n.get_text() !== cfg.diseaseAddIgnores;
    }).map(function (n) {
      var p = n.get_parent();
      return (p && p.get_text ? p.get_text() + " > " : "") + n.get_text();
    });
    if (cfg.diseaseAddDoubles) picked = picked.concat(picked);
    postback("imgAddDisease", function () {
      var ul = $id(P + "lbxDiagnosedDisease").querySelector("ul");
      picked.forEach(function (t) {
        var li = document.createElement("li");
        li.className = "rlbItem";
        li.textContent = t;
        ul.appendChild(li);
      });
    });
  };
})();
)js";

std::string formBody() {
  std::string body = std::string(kFormBody) + drugGridBody();
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body.compare(i, 3, "\"P_") == 0) {
      out += "\"";
      out += kPrefix;
      i += 2;
    } else {
      out += body[i];
    }
  }
  return out;
}

nlohmann::json formConfig(const Scenario& sc) {
  const ReceiptScenario& rx = sc.receipt;
  nlohmann::json diseases = nlohmann::json::array();
  for (const auto& d : kDiseases)
    diseases.push_back({{"text", d.text}, {"value", d.value}, {"parent", d.parent}});
  if (rx.nestedDiseaseNames) {
    diseases.push_back({{"text", "Uyuz (Sarkoptik)"},
                        {"value", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a10"},
                        {"parent", 1}});
  }
  return {{"prefix", kPrefix},
          {"modalDir", kModalDir},
          {"species", rx.species},
          {"animalOnForm", rx.animalOnForm},
          {"ownerName", rx.ownerName},
          {"ownerAddress", rx.ownerAddress},
          {"ownerTC", rx.ownerTC},
          {"hideDateInput", rx.hideDateInput},
          {"treeBuilt", rx.treeBuilt},
          {"diseaseOverlay", rx.diseaseOverlay},
          {"diseaseAddIgnores", rx.diseaseAddIgnores},
          {"diseaseAddDoubles", rx.diseaseAddDoubles},
          {"diseases", diseases},
          {"stockPage", "UcPharmacyStockSearchForReceiptModalPage"},
          {"drug", drugConfig(rx)},
          {"save", receiptSaveConfig(sc)}};
}

}  // namespace

void addReceiptPages(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost);
  addWebFormsPage(server, app, kReceiptDefaultPage, [](const Request&) {
    return PageSpec{.title = "e-Reçete", .body = "<h1>e-Reçete</h1>"};
  });
  server.route(app, "GET", kReceiptFormPage, [&server](const Request&) {
    Scenario sc = server.scenario();
    if (!sc.receipt.formRedirect.empty()) return Reply::redirect(sc.receipt.formRedirect);
    Reply r;
    r.body = webFormsPage(
        server, {.title = "Reçete Yaz",
                 .body = formBody(),
                 .script = "window.__cfg = " + scriptJSON(formConfig(sc)) + ";\n" + kFormScript +
                           drugGridScript() + receiptSaveScript() + doctorScript(sc)});
    return r;
  });
  server.route(app, "POST", kReceiptFormPage,
               [&server](const Request& req) { return receiptFormPost(server, req); });
}

}  // namespace korvane::standins::ministry
