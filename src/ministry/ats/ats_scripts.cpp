#include "ministry/ats/ats_scripts.h"

#include <initializer_list>
#include <utility>

#include "cdp/page.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

std::string jsAtsRowPrefix() {
  return pageScript({}, R"js(
  const all = document.querySelectorAll('[id*="RadGridProduct"][id$="_txtProductName"]');
  if (!all.length) return "";
  const id = all[all.length - 1].id;
  return id.slice(0, id.length - "txtProductName".length);
)js");
}

std::string jsAtsTickStockType(std::string_view group, std::string_view value) {
  return pageScript({{"group", group}, {"value", value}}, R"js(
  for (const r of document.querySelectorAll('input[type="radio"]')) {
    if (r.name !== group || r.value !== value) continue;
    if (!r.checked) r.click();
    return "ok:" + r.id;
  }
  return "no-radio";
)js");
}

std::string jsAtsPickRow(std::string_view boxGrid, std::string_view pieceGrid,
                         std::string_view grid, std::string_view lotField, std::string_view lot) {
  return pageScript({{"boxGrid", boxGrid},
                     {"pieceGrid", pieceGrid},
                     {"gridID", grid},
                     {"lotField", lotField},
                     {"lot", lot}},
                    R"js(
  const rowsOf = (id) => {
    const g = document.getElementById(id);
    return g ? Array.from(g.querySelectorAll("tr.rgRow, tr.rgAltRow")) : null;
  };
  const count = (id) => { const r = rowsOf(id); return r ? r.length : -1; };
  const norm = (s) => (s || "").trim().toUpperCase();
  const field = document.getElementById(lotField);
  const report = { serial: field ? String(field.value || "") : "", boxRows: count(boxGrid),
                   pieceRows: count(pieceGrid), verdict: "", matched: "" };
  const answer = (verdict) => {
    report.verdict = verdict;
    try { if (window.opener) window.opener.__korvaneAts = JSON.stringify(report); } catch (e) {}
    return verdict;
  };
  const rows = rowsOf(gridID);
  if (!rows) return answer("no-grid");
  if (!rows.length) return answer("no-rows");
  const want = norm(lot);
  const hits = rows.filter((r) => Array.from(r.cells).some((c) => norm(c.textContent) === want));
  if (!hits.length) return answer("no-match:" + rows.length);
  if (hits.length > 1) return answer("ambiguous:" + hits.length);
  const hit = hits[0];
  report.matched = (hit.textContent || "").replace(/\s+/g, " ").trim().slice(0, 120);
  const link = Array.from(hit.querySelectorAll("a")).find(
                   (a) => (a.getAttribute("href") || "").indexOf("__doPostBack") >= 0) ||
               hit.querySelector('button, input[type="submit"]');
  if (!link) return answer("no-link");
  const verdict = answer("matched:1/" + rows.length);
  link.click();
  return verdict;
)js");
}

std::string jsAtsTakeReport() {
  return pageScript({}, R"js(
  try {
    const v = window.__korvaneAts;
    window.__korvaneAts = null;
    return v == null ? "" : String(v);
  } catch (e) {
    return "";
  }
)js");
}

std::string jsAtsDoseAddButton() {
  return pageScript({}, R"js(
  const all = document.querySelectorAll(
      '[id*="RadGridProduct"][id*="Detail"][id$="_InitInsertButton"]');
  return all.length ? all[all.length - 1].id : "";
)js");
}

std::string jsAtsDosePrefix() {
  return pageScript({}, R"js(
  const all = document.querySelectorAll(
      '[id*="RadGridProduct"][id*="Detail"][id$="_txtApplicationQuantity"]');
  if (!all.length) return "";
  const id = all[all.length - 1].id;
  return id.slice(0, id.length - "txtApplicationQuantity".length);
)js");
}

std::string jsAtsDosingType(std::string_view dosePrefix, std::string_view type) {
  return pageScript({{"D", dosePrefix}, {"type", type}}, R"js(
  for (const n of ["0", "1"]) {
    const r = document.getElementById(D + "rbtnAppQuantityUnit_" + n);
    if (!r || r.value !== type) continue;
    if (r.checked) return "ok:" + type + ":already";
    r.click();
    return "ok:" + type + ":clicked";
  }
  return "no-radio:" + type;
)js");
}

std::string jsAtsUnitLabel(std::string_view dosePrefix) {
  return pageScript({{"D", dosePrefix}}, R"js(
  const id = D + "rbtnAppQuantityUnit_0";
  const l = Array.from(document.querySelectorAll("label")).find((x) => x.htmlFor === id);
  return l ? (l.textContent || "").trim() : "no-label";
)js");
}

}  // namespace korvane::ministry
