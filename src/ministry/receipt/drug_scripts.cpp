#include "ministry/receipt/drug_scripts.h"

#include <initializer_list>
#include <utility>

#include "cdp/page.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

std::string jsEditRowPrefix() {
  return pageScript({}, R"js(
  const e = document.querySelector('[id*="RadGridStock"][id$="_txtStockProductName"]');
  if (!e) return "";
  return e.id.slice(0, e.id.length - "txtStockProductName".length);
)js");
}

std::string jsOpenDrugSearch(std::string_view prefix, std::string_view productNameID) {
  return pageScript({{"prefix", prefix}, {"nameID", productNameID}}, R"js(
  // Only the edit row's own trigger: another row's (or another part of the
  // page's) would fill a different line.
  const row = (document.getElementById(nameID) || {}).closest
      ? document.getElementById(nameID).closest("tr") : null;
  const all = document.querySelectorAll("a[onclick],img[onclick],input[onclick],span[onclick]");
  for (const e of all) {
    if (!(e.id || "").startsWith(prefix) && !(row && row.contains(e))) continue;
    const on = (e.getAttribute("onclick") || "").toLowerCase();
    if (on.indexOf("ucpharmacystocksearchforreceiptmodalpage") >= 0) {
      e.click();
      return "opened:" + (e.id || e.tagName);
    }
  }
  const f = document.getElementById(nameID);
  if (f) { f.click(); return "clicked-productname"; }
  return "trigger-not-found";
)js");
}

std::string jsDrugRows(std::string_view gridID) {
  return pageScript({{"id", gridID}}, R"js(
  const g = document.getElementById(id);
  if (!g) return "no-grid";
  const collapse = (s) => String(s || "").replace(/\s+/g, " ").trim();
  const rows = Array.from(g.querySelectorAll('tr[id*="_ctl00__"]')).filter(
      (r) => r.id.indexOf("_Detail") < 0);
  return JSON.stringify(rows.map((r) => {
    // A drug row's dose grid lies in the row that follows it.
    const next = r.nextElementSibling;
    const d = next && !rows.includes(next) ? next.querySelector('table[id*="_Detail"]') : null;
    const doses = d ? Array.from(d.querySelectorAll('tr[id*="__"]')).map(
        (x) => collapse(x.textContent)) : [];
    return { id: r.id, sig: [collapse(r.textContent)].concat(doses).join(" | "),
             detail: d ? d.id : "" };
  }));
)js");
}

std::string jsReadHiddenStockType(std::string_view id) {
  return pageScript({{"id", id}}, R"js(
  const e = document.getElementById(id);
  if (!e) return "no-hidden";
  return "type=" + (e.value ? String(e.value) : "(boş)");
)js");
}

std::string jsSetStockRow(std::string_view qtyID, std::string_view amountID, std::string_view type,
                          std::string_view qty) {
  return pageScript({{"qtyID", qtyID}, {"amountID", amountID}, {"type", type}, {"qty", qty}}, R"js(
  const value = qty.replace(".", ",");
  const id = type === "box" ? qtyID : amountID;
  let way = "qty-field-not-found";
  const t = typeof $find === "function" ? $find(id) : null;
  const e = document.getElementById(id);
  if (t && typeof t.set_value === "function") { t.set_value(value); way = "telerik"; }
  else if (e) { e.value = value; way = "raw"; }
  if (e) {
    e.focus();
    e.dispatchEvent(new Event("change", { bubbles: true }));
    e.dispatchEvent(new Event("blur", { bubbles: true }));
  }
  return way + ":" + type + "=" + value;
)js");
}

namespace {

// Shared by the stock window's scripts: white space collapsed, the
// "Son Kullanma" column and a row's expiry as an ISO date ("" when it
// cannot be read).
constexpr std::string_view kExpiryHelpers = R"js(
  const collapse = (s) => String(s || "").replace(/\s+/g, " ").trim();
  const expiryColumn = (g) => {
    for (const th of g.querySelectorAll("th")) {
      if (collapse(th.textContent).startsWith("Son Kullanma")) return th.cellIndex;
    }
    return -1;
  };
  const expiryOf = (row, col) => {
    if (col < 0 || !row.cells[col]) return "";
    const m = /(\d{1,2})\.(\d{1,2})\.(\d{4})/.exec(row.cells[col].textContent || "");
    if (!m) return "";
    const pad = (x) => (x.length < 2 ? "0" : "") + x;
    return m[3] + "-" + pad(m[2]) + "-" + pad(m[1]);
  };
)js";

}  // namespace

std::string jsSortByExpiry(std::string_view gridID) {
  return pageScript({{"id", gridID}}, std::string(kExpiryHelpers) + R"js(
  const g = document.getElementById(id);
  if (!g) return "no-grid";
  for (const a of g.querySelectorAll("a")) {
    const t = collapse(a.textContent);
    if (!t.startsWith("Son Kullanma")) continue;
    // A second click would reverse a grid that is sorted already.
    const col = expiryColumn(g);
    const dates = Array.from(g.querySelectorAll("tr")).map((r) => expiryOf(r, col))
        .filter((d) => d !== "");
    if (dates.every((d, i) => i === 0 || dates[i - 1] <= d)) return "already-sorted:" + t;
    a.click();
    return "sorted:" + t;
  }
  return "no-sort-link";
)js");
}

std::string jsClickSelectByExpiry(std::string_view primaryGridID, std::string_view otherGridID,
                                  std::string_view minISO, std::string_view product) {
  return pageScript(
      {{"primary", primaryGridID}, {"other", otherGridID}, {"minISO", minISO}, {"want", product}},
      std::string(kExpiryHelpers) + R"js(
  const fold = (s) => collapse(s).replace(/[Iİı]/g, "i").toLocaleLowerCase("tr");
  const productColumn = (g) => {
    for (const th of g.querySelectorAll("th")) {
      const t = fold(th.textContent);
      if (t.startsWith("ürün") || t.startsWith("ilaç")) return th.cellIndex;
    }
    return -1;
  };
  const pickIn = (id) => {
    const g = document.getElementById(id);
    if (!g) return null;
    const links = Array.from(g.querySelectorAll("a,input")).filter(
        (e) => (e.id || "").indexOf("SelectlinkButton") >= 0);
    let rows = links.map((l) => ({ link: l, row: l.closest("tr") })).filter((r) => r.row);
    if (!rows.length) return null;
    const pcol = productColumn(g);
    if (pcol < 0) return { refused: "no-product-column" };
    for (const r of rows) r.name = collapse(r.row.cells[pcol] && r.row.cells[pcol].textContent);
    const names = [];
    for (const r of rows) {
      if (!names.some((n) => fold(n) === fold(r.name))) names.push(r.name);
    }
    // A search text names a product only by part: with several products
    // on show, only the one whose name is the search text itself is taken.
    if (names.length > 1) {
      rows = rows.filter((r) => fold(r.name) === fold(want));
      if (!rows.length) return { refused: "product-mismatch:" + names.join(" | ") };
    }
    const col = expiryColumn(g);
    if (col < 0) return { pick: rows[0], exp: "", note: minISO ? "skt-kolonu-yok" : "" };
    let latest = "";
    for (const r of rows) {
      r.exp = expiryOf(r.row, col);
      if (r.exp > latest) latest = r.exp;
    }
    const lasting = rows.filter((r) => !minISO || r.exp === "" || r.exp >= minISO);
    if (!lasting.length) return { refused: "no-usable-expiry:" + (latest || "?") };
    // The earliest of the dates read, whatever order the grid shows; a
    // batch whose date cannot be read only when no date qualifies.
    let pick = null;
    for (const r of lasting) {
      if (r.exp !== "" && (!pick || r.exp < pick.exp)) pick = r;
    }
    if (!pick) pick = lasting[0];
    return { pick: pick, exp: pick.exp, note: "" };
  };
  const report = (answer, name) => {
    try {
      window.opener.__korvaneStockPick = JSON.stringify({ answer: answer, product: name || "" });
    } catch (e) {}
    return answer;
  };
  let got = pickIn(primary);
  if (!got) got = pickIn(other);
  if (!got) return report("no-select-link");
  if (got.refused) return report(got.refused);
  const el = got.pick.link;
  const parts = (el.id || "").split("_");
  const head = "sel[" + parts[parts.length - 1] + "]:" + (got.exp ? "exp=" + got.exp + " " : "") +
               (got.note ? got.note + " " : "");
  // Reported before the click: a selection closes the window.
  report(head + "…", got.pick.name);
  const steps = [];
  let stop = false;
  if (typeof el.onclick === "function") {
    try {
      const r = el.onclick.call(el);
      if (r === false) { stop = true; steps.push("onclick(stop)"); } else steps.push("onclick");
    } catch (e) { steps.push("onclick-err:" + (e && e.message)); }
  } else if (el.getAttribute("onclick")) {
    try {
      new Function(el.getAttribute("onclick").replace(/^javascript:/, "")).call(el);
      steps.push("onclick-fn");
    } catch (e) { steps.push("onclick-fn-err"); }
  }
  if (stop) steps.push("href-skipped");
  else {
    const m = /__doPostBack\('([^']*)'\s*,\s*'([^']*)'\)/.exec(el.getAttribute("href") || "");
    if (m && typeof __doPostBack === "function") { __doPostBack(m[1], m[2]); steps.push("posted"); }
    else { el.click(); steps.push("click"); }
  }
  return report(head + steps.join("+"), got.pick.name);
)js");
}

std::string jsTakeStockPick() {
  return R"js((() => {
  try {
    const v = window.__korvaneStockPick;
    window.__korvaneStockPick = "";
    return v == null ? "" : String(v);
  } catch (e) { return ""; }
})())js";
}

std::string jsDosePrefix(std::string_view scope) {
  return pageScript({{"scope", scope}}, R"js(
  const all = Array.from(document.querySelectorAll(
      '[id*="_Detail"][id$="_txtApplicationQuantity"]')).filter((e) => e.id.startsWith(scope));
  if (!all.length) return "0|";
  const id = all[all.length - 1].id;
  return all.length + "|" + id.slice(0, id.length - "txtApplicationQuantity".length);
)js");
}

std::string jsDetailAddButton(std::string_view detailID) {
  return pageScript({{"id", detailID}}, R"js(
  const t = document.getElementById(id);
  const b = t ? t.querySelector('[id$="_AddNewRecordButton"]') : null;
  return b ? b.id : "";
)js");
}

std::string jsDoseRows(std::string_view detailID) {
  return pageScript({{"id", detailID}}, R"js(
  const t = document.getElementById(id);
  if (!t) return "no-detail-grid";
  const collapse = (s) => String(s || "").replace(/\s+/g, " ").trim();
  const fold = (s) => collapse(s).replace(/[Iİı]/g, "i").toLocaleLowerCase("tr");
  let col = -1;
  for (const th of t.querySelectorAll("th")) {
    const h = fold(th.textContent);
    if (h.startsWith("uygulama dozu") || h.startsWith("doz")) { col = th.cellIndex; break; }
  }
  const rows = Array.from(t.querySelectorAll('tr[id*="__"]')).filter(
      (r) => collapse(r.textContent) !== "");
  return JSON.stringify({ doseColumn: col, rows: rows.map((r) => ({
    text: collapse(r.textContent),
    dose: col >= 0 && r.cells[col] ? collapse(r.cells[col].textContent) : "" })) });
)js");
}

std::string jsRadioChecked(std::string_view id) {
  return pageScript({{"id", id}}, R"js(
  const e = document.getElementById(id);
  if (!e) return "missing";
  return e.checked ? "checked" : "unchecked";
)js");
}

std::string jsFieldState(std::string_view id) {
  return pageScript({{"id", id}}, R"js(
  const e = document.getElementById(id);
  if (!e) return "missing";
  return e.disabled || e.readOnly ? "disabled" : "ok";
)js");
}

std::string jsDoseRowContains(std::string_view dose) {
  return pageScript({{"dose", dose}}, R"js(
  const tables = document.querySelectorAll('table[id*="_Detail"]');
  if (!tables.length) return "no-detail-grid";
  const t = tables[tables.length - 1];
  const norm = (s) => (s || "").replace(/\s+/g, "").replace(",", ".");
  const want = norm(dose);
  const texts = [];
  for (const r of t.querySelectorAll('tr[id*="__"]')) {
    const text = (r.textContent || "").trim();
    if (!text) continue;
    if (norm(text).indexOf(want) >= 0) return "found:" + text.slice(0, 80);
    texts.push(text.slice(0, 60));
  }
  return "missing:[" + texts.join(" | ") + "]";
)js");
}

}  // namespace korvane::ministry
