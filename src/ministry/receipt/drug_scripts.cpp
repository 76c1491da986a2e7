#include "ministry/receipt/drug_scripts.h"

#include <initializer_list>
#include <utility>

#include "cdp/page.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

std::string jsGridRowCount(std::string_view gridID) {
  return pageScript({{"id", gridID}}, R"js(
  const g = document.getElementById(id);
  if (!g) return "-1";
  return String(g.querySelectorAll('tr[id*="_ctl00__"]').length);
)js");
}

std::string jsEditRowPrefix() {
  return pageScript({}, R"js(
  const e = document.querySelector('[id*="RadGridStock"][id$="_txtStockProductName"]');
  if (!e) return "";
  return e.id.slice(0, e.id.length - "txtStockProductName".length);
)js");
}

std::string jsOpenDrugSearch(std::string_view productNameID) {
  return pageScript({{"nameID", productNameID}}, R"js(
  const all = document.querySelectorAll("a[onclick],img[onclick],input[onclick],span[onclick]");
  for (const e of all) {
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

std::string jsSortByExpiry(std::string_view gridID) {
  return pageScript({{"id", gridID}}, R"js(
  const g = document.getElementById(id);
  if (!g) return "no-grid";
  for (const a of g.querySelectorAll("a")) {
    const t = (a.textContent || "").replace(/\s+/g, " ").trim();
    if (t.startsWith("Son Kullanma")) { a.click(); return "sorted:" + t; }
  }
  return "no-sort-link";
)js");
}

std::string jsClickSelectByExpiry(std::string_view primaryGridID, std::string_view otherGridID,
                                  std::string_view minISO) {
  return pageScript({{"primary", primaryGridID}, {"other", otherGridID}, {"minISO", minISO}}, R"js(
  const collapse = (s) => (s || "").replace(/\s+/g, " ").trim();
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
  const pickIn = (id) => {
    const g = document.getElementById(id);
    if (!g) return null;
    const links = Array.from(g.querySelectorAll("a,input")).filter(
        (e) => (e.id || "").indexOf("SelectlinkButton") >= 0);
    if (!links.length) return null;
    if (!minISO) return { link: links[0], exp: "", note: "" };
    const col = expiryColumn(g);
    if (col < 0) return { link: links[0], exp: "", note: "skt-kolonu-yok" };
    let latest = "";
    for (const l of links) {
      const row = l.closest("tr");
      if (!row) continue;
      const exp = expiryOf(row, col);
      if (exp > latest) latest = exp;
      if (exp === "" || exp >= minISO) return { link: l, exp: exp, note: "" };
    }
    return { blocked: true, latest: latest };
  };
  let pick = pickIn(primary);
  if (!pick) pick = pickIn(other);
  if (!pick) return "no-select-link";
  if (pick.blocked) return "no-usable-expiry:" + (pick.latest || "?");
  const el = pick.link;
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
  const parts = (el.id || "").split("_");
  return "sel[" + parts[parts.length - 1] + "]:" + (pick.exp ? "exp=" + pick.exp + " " : "") +
         (pick.note ? pick.note + " " : "") + steps.join("+");
)js");
}

std::string jsDosePrefix() {
  return pageScript({}, R"js(
  const all = document.querySelectorAll('[id*="_Detail"][id$="_txtApplicationQuantity"]');
  if (!all.length) return "0|";
  const id = all[all.length - 1].id;
  return all.length + "|" + id.slice(0, id.length - "txtApplicationQuantity".length);
)js");
}

std::string jsDetailAddButton() {
  return pageScript({}, R"js(
  const all = document.querySelectorAll('[id*="_Detail"][id$="_AddNewRecordButton"]');
  return all.length ? all[all.length - 1].id : "";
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
