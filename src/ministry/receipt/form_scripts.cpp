#include "ministry/receipt/form_scripts.h"

#include <initializer_list>
#include <utility>

#include "cdp/page.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

namespace {

// Shared tree helpers: the tree object, a node's parent node (Telerik gives
// the tree itself for a top node) and the parent-prefixed text.
constexpr std::string_view kTreeHelpers = R"js(
  const tree = typeof $find === "function" ? $find(treeID) : null;
  if (!tree || typeof tree.get_allNodes !== "function") return "no-telerik-tree";
  const nodes = tree.get_allNodes() || [];
  const txt = (n) => String((n && n.get_text && n.get_text()) || "").trim();
  const parentOf = (n) => {
    const p = n.get_parent ? n.get_parent() : null;
    return p && p !== tree && typeof p.get_text === "function" ? p : null;
  };
  const label = (n) => {
    const p = parentOf(n);
    const pt = p ? txt(p) : "";
    return (pt ? pt + " > " : "") + txt(n);
  };
)js";

}  // namespace

std::string jsCheckAnimalRowByValue(std::string_view gridID, std::string_view want) {
  return pageScript({{"gridID", gridID}, {"want", want}}, R"js(
  const report = (verdict, row) => {
    try { window.opener.__korvaneAnimal = JSON.stringify({verdict: verdict, row: row || ""}); }
    catch (e) {}
    return verdict;
  };
  const norm = (s) => String(s || "").replace(/\s+/g, "").toLowerCase();
  const grid = document.getElementById(gridID);
  if (!grid) return report("no-grid");
  const boxes = Array.from(grid.querySelectorAll(
      'input[type=checkbox][id*="gridchkBoxAnimalIscheckedTempColumn"]'));
  if (boxes.length === 0) return report("no-rows");
  const w = norm(want);
  const rowOf = (b) => b.closest("tr");
  const rowText = (b) => {
    const r = rowOf(b);
    return (r ? r.textContent : "").replace(/\s+/g, " ").trim().slice(0, 120);
  };
  const hits = boxes.filter((b) => {
    const r = rowOf(b);
    return r && Array.from(r.cells || []).some((c) => norm(c.textContent) === w);
  });
  const tick = (b) => { if (!b.checked) b.click(); };
  if (hits.length === 1) {
    const v = report("matched:1/" + boxes.length, rowText(hits[0]));
    tick(hits[0]);
    return v;
  }
  if (hits.length > 1) return report("ambiguous:" + hits.length);
  if (boxes.length === 1) {
    const v = report("fallback-single", rowText(boxes[0]));
    tick(boxes[0]);
    return v;
  }
  return report("no-match:" + boxes.length);
)js");
}

std::string jsAnimalGridSummary(std::string_view gridID, std::string_view want) {
  return pageScript({{"gridID", gridID}, {"want", want}}, R"js(
  const grid = document.getElementById(gridID);
  if (!grid) return "no-grid";
  const norm = (s) => String(s || "").replace(/\s+/g, "").toLowerCase();
  const rows = Array.from(grid.querySelectorAll('tr[id*="_ctl00__"]'));
  const w = norm(want);
  const m = w === "" ? 0 : rows.filter((r) => norm(r.textContent).includes(w)).length;
  return "rows:" + rows.length + ";match:" + m;
)js");
}

std::string jsTakeAnimalReport() {
  return R"js((() => {
  try {
    const v = window.__korvaneAnimal;
    window.__korvaneAnimal = "";
    return v == null ? "" : String(v);
  } catch (e) { return ""; }
})())js";
}

std::string jsClearProvince(std::string_view provinceID) {
  return pageScript({{"provinceID", provinceID}}, R"js(
  const arrow = document.getElementById(provinceID + "_Arrow");
  if (arrow) arrow.click();
  const dd = document.getElementById(provinceID + "_DropDown");
  if (!dd) return "no-prov-dropdown";
  const items = Array.from(dd.querySelectorAll("li.rcbItem"));
  const blank = items.find((li) => {
    const t = (li.textContent || "").trim();
    return t === "Seçiniz" || t === "";
  });
  if (blank) { blank.click(); return "cleared"; }
  if (items.length > 0) {
    items[0].click();
    return "cleared-first:" + (items[0].textContent || "").trim();
  }
  return "no-items";
)js");
}

std::string jsPickComboItem(std::string_view comboID, std::string_view want) {
  return pageScript({{"comboID", comboID}, {"want", want}}, R"js(
  const norm = (s) => String(s || "").replace(/\s+/g, " ").trim().toLocaleLowerCase("tr");
  const w = norm(want);
  const dd = document.getElementById(comboID + "_DropDown");
  const items = dd ? Array.from(dd.querySelectorAll("li.rcbItem")) : [];
  for (const li of items) {
    const t = (li.textContent || "").trim();
    if (norm(t) === w) { li.click(); return "matched:" + t; }
  }
  try {
    const c = typeof $find === "function" ? $find(comboID) : null;
    const list = c && c.get_items ? c.get_items() : null;
    const n = list && list.get_count ? list.get_count() : 0;
    for (let i = 0; i < n; i++) {
      const it = list.getItem(i);
      const t = String((it.get_text && it.get_text()) || "").trim();
      if (norm(t) === w && typeof it.select === "function") { it.select(); return "matched:" + t; }
    }
  } catch (e) {}
  const names = items.map((li) => (li.textContent || "").trim()).filter((t) => t !== "");
  return "not-found; mevcut: " + names.slice(0, 40).join(" | ");
)js");
}

std::string jsMarkAnimalCheckbox(std::string_view comboID, std::string_view want) {
  return pageScript({{"comboID", comboID}, {"want", want}}, R"js(
  const dd = document.getElementById(comboID + "_DropDown");
  if (!dd) return "no-dropdown";
  dd.querySelectorAll("[data-korvane-anim-pick]").forEach(
      (e) => e.removeAttribute("data-korvane-anim-pick"));
  const w = String(want).trim().toLocaleUpperCase("tr");
  if (w === "TÜMÜ" || w === "TUMU" || w === "ALL") {
    const all = dd.querySelector(".rcbCheckAllItemsCheckBox");
    if (!all) return "no-checkall";
    all.setAttribute("data-korvane-anim-pick", "1");
    return "marked:tumu";
  }
  const items = Array.from(dd.querySelectorAll("li.rcbItem"));
  const li = items.find((e) => (e.textContent || "").trim() === String(want).trim());
  if (li) {
    const box = li.querySelector("input");
    if (!box) return "no-checkbox-in-item";
    box.setAttribute("data-korvane-anim-pick", "1");
    return "marked:item";
  }
  const names = items.map((e) => (e.textContent || "").trim());
  return "not-found; mevcut: " + names.slice(0, 40).join(" | ");
)js");
}

std::string jsAnimalTagHolds(std::string_view comboID, std::string_view want) {
  return pageScript({{"comboID", comboID}, {"want", want}}, R"js(
  const dd = document.getElementById(comboID + "_DropDown");
  if (!dd) return "no-dropdown";
  const items = Array.from(dd.querySelectorAll("li.rcbItem"));
  const boxOf = (li) => li.querySelector("input");
  const w = String(want).trim().toLocaleUpperCase("tr");
  if (w === "TÜMÜ" || w === "TUMU" || w === "ALL") {
    const boxes = items.map(boxOf).filter((b) => b);
    return boxes.length && boxes.every((b) => b.checked) ? "yes" : "no";
  }
  const li = items.find((e) => (e.textContent || "").trim() === String(want).trim());
  if (!li || !boxOf(li)) return "not-found";
  return boxOf(li).checked ? "yes" : "no";
)js");
}

std::string jsAnimalCheckedInfo(std::string_view comboID) {
  return pageScript({{"comboID", comboID}}, R"js(
  const st = document.getElementById(comboID + "_ClientState");
  if (!st) return "no-clientstate";
  try {
    const v = st.value ? JSON.parse(st.value) : {};
    const list = v && Array.isArray(v.checkedIndices) ? v.checkedIndices : [];
    return "checked:" + list.length;
  } catch (e) { return "parse-error"; }
)js");
}

std::string jsSetDate(std::string_view pickerID, std::string_view iso) {
  return pageScript({{"pickerID", pickerID}, {"iso", iso}}, R"js(
  const p = typeof $find === "function" ? $find(pickerID) : null;
  if (!p || typeof p.set_selectedDate !== "function") return "no-picker";
  const parts = String(iso).split("-");
  p.set_selectedDate(new Date(parseInt(parts[0], 10), parseInt(parts[1], 10) - 1,
                              parseInt(parts[2], 10)));
  return "telerik-set";
)js");
}

std::string jsDumpDiseaseTree(std::string_view treeID) {
  return pageScript({{"treeID", treeID}}, std::string(kTreeHelpers) + R"js(
  const lines = nodes.map((n) => {
    const path = [];
    for (let p = n; p; p = parentOf(p)) path.unshift(txt(p));
    const v = n.get_value ? n.get_value() : "";
    return (v == null ? "" : String(v)) + "\t" + path.join(" > ");
  });
  return lines.join("\n");
)js");
}

std::string jsUncheckAllDiseaseNodes(std::string_view treeID) {
  return pageScript({{"treeID", treeID}}, std::string(kTreeHelpers) + R"js(
  let n = 0;
  for (const node of nodes) {
    if (node.get_checked && node.get_checked()) { node.set_checked(false); n++; }
  }
  return "unchecked:" + n;
)js");
}

std::string jsCheckDiseaseNode(std::string_view treeID, std::string_view path) {
  return pageScript({{"treeID", treeID}, {"path", path}}, std::string(kTreeHelpers) + R"js(
  const norm = (s) => String(s || "").trim().toLocaleUpperCase("tr");
  const parts = String(path).split(">").map((p) => p.trim()).filter((p) => p !== "");
  const leaf = norm(parts.length ? parts[parts.length - 1] : "");
  const parent = parts.length > 1 ? norm(parts[parts.length - 2]) : null;
  const hits = nodes.filter((n) => {
    if (norm(txt(n)) !== leaf) return false;
    if (parent === null) return true;
    const p = parentOf(n);
    return p !== null && norm(txt(p)) === parent;
  });
  if (hits.length === 0) return "not-found:" + path;
  if (hits.length > 1) return "ambiguous(" + hits.length + "): " + hits.map(label).join(" | ");
  hits[0].set_checked(true);
  return "checked:" + label(hits[0]);
)js");
}

std::string jsCheckDiseaseNodeByValue(std::string_view treeID, std::string_view value) {
  return pageScript({{"treeID", treeID}, {"want", value}}, std::string(kTreeHelpers) + R"js(
  const hit = nodes.find((n) => n.get_value && String(n.get_value()) === want);
  if (!hit) return "not-found:" + want;
  hit.set_checked(true);
  return "checked:" + label(hit);
)js");
}

std::string jsListBoxEntries(std::string_view listID) {
  return pageScript({{"listID", listID}}, R"js(
  const list = document.getElementById(listID);
  if (!list) return "no-listbox";
  return JSON.stringify(Array.from(list.querySelectorAll("li.rlbItem")).map(
      (li) => (li.textContent || "").trim()));
)js");
}

std::string jsCloseDropDown(std::string_view comboID) {
  return pageScript({{"comboID", comboID}}, R"js(
  const dd = document.getElementById(comboID + "_DropDown");
  if (!dd) return "no-dropdown";
  const open = () => {
    const st = getComputedStyle(dd);
    const r = dd.getBoundingClientRect();
    return st.display !== "none" && st.visibility !== "hidden" && r.width > 0 && r.height > 0;
  };
  if (!open()) return "closed";
  const c = typeof $find === "function" ? $find(comboID) : null;
  if (c && typeof c.hideDropDown === "function") c.hideDropDown();
  else {
    const a = document.getElementById(comboID + "_Arrow");
    if (a) a.click();
  }
  return open() ? "still-open" : "closed-now";
)js");
}

}  // namespace korvane::ministry
