// The ATS vaccine certificate form's markup and script: species combo,
// application date picker, animal grid with its two search buttons, owner
// block, the vaccine grid whose insert row takes a lot from the vaccine
// stock window, each committed row's dose grid (a check-box animal combo,
// the dosing-type radios with the unit label, a re-render on "D"), and the
// save button that posts the whole form.
#include "ats_form_page.h"

namespace korvane::standins::ministry {

namespace {

constexpr const char* kPrefix =
    "ctl00_ctl00_ctl00_bodyCPH_ContentPlaceHolder1_cntVACCINEBodyContent_";

const char* kFormBody = R"html(
<div id="P_cbxAnimalType" class="RadComboBox">
  <input id="P_cbxAnimalType_Input" readonly value="Seçiniz">
  <a id="P_cbxAnimalType_Arrow" href="javascript:void(0)">▼</a>
  <div id="P_cbxAnimalType_DropDown" style="display:none"><ul></ul></div>
</div>
<div id="P_dpApplicationDate"><input id="P_dpApplicationDate_dateInput"></div>
<table id="P_ReceiptAddOtherAnimal_RadOtherAnimal"><tbody>
  <tr id="P_ReceiptAddOtherAnimal_RadOtherAnimal_ctl00_ctl02_ctl00"><td id="animalButtons"></td></tr>
</tbody></table>
<input id="P_txtAnimalOwnerName" value="">
<input id="P_txtAnimalOwnerAddress" value="">
<input id="P_txtPersonIdNo" value="">
<table id="P_RadGridProduct"><tbody>
  <tr><td><input type="button" id="P_RadGridProduct_ctl00_ctl02_ctl00_InitInsertButton" value="Yeni Aşı Ekle"></td></tr>
</tbody></table>
<input type="button" id="P_btnInsert2" value="Onayla">
)html";

const char* kFormScript = R"js(
(function () {
  var cfg = window.__cfg, P = cfg.prefix;
  function $id(x) { return document.getElementById(x); }
  function esc(s) {
    var d = document.createElement("span");
    d.textContent = s == null ? "" : String(s);
    return d.innerHTML.replace(/"/g, "&quot;");
  }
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
  function input(id, value, attrs) {
    return '<input id="' + id + '" value="' + esc(value) + '"' + (attrs || "") + ">";
  }
  function span(id, text) { return '<span id="' + id + '">' + esc(text) + "</span>"; }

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

  var animalGrid = P + "ReceiptAddOtherAnimal_RadOtherAnimal";
  function showAnimalButtons() {
    var cell = $id("animalButtons");
    if (cell.children.length) return;
    [["bntPetVet", "PetVet'ten Hayvan Ara ve Ekle", "VaccineKKBSAnimalSearchModalPage"],
     ["btnAnimalMultiple", "Hayvan Ara ve Ekle", "VaccineReceiptOtherAnimalSearchModalPage"]]
      .forEach(function (b) {
        var e = document.createElement("input");
        e.type = "button";
        e.id = animalGrid + "_ctl00_ctl02_ctl00_" + b[0];
        e.value = b[1];
        e.onclick = function () {
          window.open(cfg.modalDir + b[2] + ".aspx", "arama", "width=800,height=600");
        };
        cell.appendChild(e);
      });
  }
  var animals = 0;
  window.__receiptTransfer = function (rows) {
    rows = JSON.parse(JSON.stringify(rows));
    postback("btnAddBulkAnimal", function () {
      rows.forEach(function (cells) {
        var tr = document.createElement("tr");
        tr.id = animalGrid + "_ctl00__" + animals++;
        cells.forEach(function (c) {
          var td = document.createElement("td");
          td.textContent = c;
          tr.appendChild(td);
        });
        $id(animalGrid).querySelector("tbody").appendChild(tr);
      });
      $id(P + "txtAnimalOwnerName").value = cfg.ownerName;
      $id(P + "txtAnimalOwnerAddress").value = cfg.ownerAddress;
      $id(P + "txtPersonIdNo").value = cfg.ownerTC;
    });
  };

  // Application date: typed (change) or set through the picker object.
  var dateInput = $id(P + "dpApplicationDate_dateInput");
  if (cfg.hideDateInput) dateInput.style.display = "none";
  dateInput.addEventListener("change", function () { postback("dpApplicationDate"); });
  function pad(n) { return (n < 10 ? "0" : "") + n; }
  registry[P + "dpApplicationDate"] = {
    set_selectedDate: function (d) {
      dateInput.value = pad(d.getDate()) + "." + pad(d.getMonth() + 1) + "." + d.getFullYear();
      postback("dpApplicationDate");
    }
  };

  // The vaccine grid: an insert row that takes a lot from the stock window.
  var G = P + "RadGridProduct", tbody = $id(G).querySelector("tbody");
  var R = G + "_ctl00_ctl02_ctl02_", vaccines = 0;
  $id(G + "_ctl00_ctl02_ctl00_InitInsertButton").onclick = function () {
    postback("InitInsert", openInsertRow);
  };
  function openInsertRow() {
    if ($id(R + "txtProductName")) return;
    var tr = document.createElement("tr");
    tr.id = G + "_ctl00_ctl02_ctl02";
    tr.innerHTML = "<td>" + input(R + "txtProductName", "", " readonly") +
        '<img id="' + R + 'imgSearch" alt="Ara" onclick="window.open(\'' + cfg.modalDir +
        cfg.stockPage + '.aspx\', \'asistok\', \'width=900,height=600\')">' + "</td><td>" +
        span(R + "lblSerialNumber", "") + "</td><td>" + span(R + "lblExpirydate", "") +
        "</td><td>" + span(R + "lblStockType", "") +
        '<input type="hidden" id="' + R + 'hiddenStockType" value=""></td><td>' +
        span(R + "lblStockQuantityDesc", "") + "</td><td>" + span(R + "lblComPre", "") +
        "</td><td>" + input(R + "txtQuantity") + '</td><td><input type="button" id="' + R +
        'PerformInsertButton" value="Ekle"></td>';
    tbody.appendChild(tr);
    var q = $id(R + "txtQuantity");
    q.addEventListener("change", function () { postback("quantity"); });
    $id(R + "PerformInsertButton").onclick = function () { postback("PerformInsert", commit); };
  }
  // Called by the stock window's selection.
  window.__atsStockSelected = function (b) {
    if (!$id(R + "txtProductName")) return;
    $id(R + "txtProductName").value = b.product;
    $id(R + "lblSerialNumber").textContent = b.lot;
    $id(R + "lblExpirydate").textContent = b.expiry;
    $id(R + "lblStockType").textContent = b.kindName;
    $id(R + "hiddenStockType").value = b.kind;
    $id(R + "lblStockQuantityDesc").textContent = b.quantityDesc;
    $id(R + "lblComPre").textContent = b.comPre;
  };
  function commit() {
    var cells = [$id(R + "txtProductName").value, $id(R + "lblSerialNumber").textContent,
                 $id(R + "txtQuantity").value];
    $id(G + "_ctl00_ctl02_ctl02").remove();
    var n = vaccines++;
    var tr = document.createElement("tr");
    tr.id = G + "_ctl00__" + n;
    cells.forEach(function (c) {
      var td = document.createElement("td");
      td.textContent = c;
      tr.appendChild(td);
    });
    tbody.appendChild(tr);
    var DT = G + "_ctl00_ctl" + (10 + 2 * n) + "_Detail" + (10 + 2 * n);
    var holder = document.createElement("tr");
    holder.innerHTML = '<td colspan="8"><table id="' + DT + '"><tbody><tr><td>' +
        '<input type="button" id="' + DT + '_ctl00_ctl02_ctl00_InitInsertButton" ' +
        'value="Doz Ekle"></td></tr></tbody></table></td>';
    tbody.appendChild(holder);
    $id(DT + "_ctl00_ctl02_ctl00_InitInsertButton").onclick = function () {
      postback("InitInsertDose", function () { openDoseRow(DT); });
    };
  }

  // The dose row: ticking "D" re-renders it, as the ministry's does.
  function tagCombo(C) {
    var items = cfg.doseAnimals.map(function (a) {
      return '<li class="rcbItem"><input type="checkbox" class="rcbCheckBox">' + esc(a) + "</li>";
    }).join("");
    return '<div id="' + C + '" class="RadComboBox">' + input(C + "_Input", "", " readonly") +
        '<a id="' + C + '_Arrow" href="javascript:void(0)">▼</a>' +
        '<input type="hidden" id="' + C + '_ClientState" value="">' +
        '<div id="' + C + '_DropDown" style="display:none"><div class="rcbCheckAllItems">' +
        '<input type="checkbox" class="rcbCheckAllItemsCheckBox">Tümü</div><ul>' + items +
        "</ul></div></div>";
  }
  function wireTagCombo(C) {
    $id(C + "_Arrow").onclick = function () { toggle(C + "_DropDown"); };
    var boxes = Array.prototype.slice.call($id(C + "_DropDown").querySelectorAll("li input"));
    function state() {
      var idx = [];
      boxes.forEach(function (b, i) { if (b.checked) idx.push(i); });
      $id(C + "_ClientState").value = JSON.stringify({ checkedIndices: idx });
      $id(C + "_Input").value = idx.length === boxes.length ? "Tümü" : idx.length + " hayvan";
    }
    boxes.forEach(function (b) { b.addEventListener("change", state); });
    $id(C + "_DropDown").querySelector(".rcbCheckAllItemsCheckBox").addEventListener(
        "change", function (e) {
          boxes.forEach(function (b) { b.checked = e.target.checked; });
          state();
        });
  }
  function openDoseRow(DT) {
    var D = DT + "_ctl00_ctl02_ctl03_";
    if ($id(D + "txtApplicationQuantity")) return;
    var tr = document.createElement("tr");
    tr.id = DT + "_ctl00_ctl02_ctl03";
    tr.innerHTML = "<td>" + tagCombo(D + "cbxAnimalTagId") + '<span id="' + D + 'unitPart"></span></td>';
    $id(DT).querySelector("tbody").appendChild(tr);
    wireTagCombo(D + "cbxAnimalTagId");
    var kind = "M";
    // The part a dosing-type postback draws again; the animal combo keeps its state.
    function draw() {
      var keep = {};
      ["txtApplicationQuantity", "txtAppTypeExplanation"].forEach(function (f) {
        keep[f] = $id(D + f) ? $id(D + f).value : "";
      });
      var radio = function (n, value, label) {
        return '<input type="radio" name="' + D + 'unit" id="' + D + "rbtnAppQuantityUnit_" + n +
            '" value="' + value + '"' + (kind === value ? " checked" : "") + '><label for="' + D +
            "rbtnAppQuantityUnit_" + n + '">' + esc(label) + "</label>";
      };
      $id(D + "unitPart").innerHTML = radio(0, "M", cfg.unit) + radio(1, "D", "Dozaj") +
          input(D + "txtApplicationQuantity", keep.txtApplicationQuantity) +
          input(D + "txtAppTypeExplanation", keep.txtAppTypeExplanation) +
          '<input type="button" id="' + D + 'btnSave" value="Kaydet">';
      $id(D + "rbtnAppQuantityUnit_1").addEventListener("change", function () {
        kind = "D";
        postback("AppQuantityUnit", draw);
      });
      $id(D + "rbtnAppQuantityUnit_0").addEventListener("change", function () { kind = "M"; });
      $id(D + "btnSave").onclick = save;
    }
    function save() {
      postback("DoseSave", function () {
        var v = function (s) { return $id(D + s).value; };
        var cells = [v("txtApplicationQuantity") + " " + (kind === "D" ? "Dozaj" : cfg.unit),
                     v("txtAppTypeExplanation"), v("cbxAnimalTagId_Input")];
        var rows = $id(DT).querySelectorAll('tr[id*="__"]').length;
        tr.remove();
        var done = document.createElement("tr");
        done.id = DT + "__" + rows;
        cells.forEach(function (c) {
          var td = document.createElement("td");
          td.textContent = c;
          done.appendChild(td);
        });
        $id(DT).querySelector("tbody").appendChild(done);
      });
    }
    draw();
  }

  // The save: a refusal stays on the form with a warning; otherwise the
  // whole form is posted and the ministry answers with the detail page.
  var btn = $id(P + "btnInsert2");
  btn.addEventListener("click", function () {
    window.saveClicked = true;
    if (cfg.saveRefused) { __doPostBack(btn.id, ""); return; }
    var rows = $id(animalGrid).querySelectorAll("tr[id*='_ctl00__']");
    var animal = Array.prototype.map.call(rows, function (r) {
      return r.cells.length ? r.cells[0].textContent.trim() : "";
    }).join(", ");
    var fields = { __EVENTTARGET: btn.id, __EVENTARGUMENT: "",
                   __VIEWSTATE: $id("__VIEWSTATE").value, animal: animal,
                   applicationDate: dateInput.value };
    var f = document.createElement("form");
    f.method = "post";
    f.action = location.pathname + location.search;
    Object.keys(fields).forEach(function (k) {
      var i = document.createElement("input");
      i.type = "hidden";
      i.name = k;
      i.value = fields[k];
      f.appendChild(i);
    });
    document.body.appendChild(f);
    f.submit();
  });
})();
)js";

}  // namespace

std::string atsFormBody() {
  std::string body = kFormBody;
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

std::string atsFormScript() {
  return kFormScript;
}

}  // namespace korvane::standins::ministry
