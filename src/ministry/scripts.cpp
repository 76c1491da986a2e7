#include "ministry/scripts.h"

#include <fmt/format.h>

#include "cdp/page.h"

namespace korvane::ministry {

using cdp::jsString;

namespace {

std::string clickScript(std::string_view id) {
  return fmt::format(R"js((() => {{
  const e = document.getElementById({});
  if (!e) return "not-found";
  const inner = e.querySelector("input");
  (inner || e).click();
  return "clicked";
}})())js",
                     jsString(id));
}

}  // namespace

std::string pageScript(std::initializer_list<std::pair<const char*, std::string_view>> values,
                       std::string_view body) {
  std::string s = "(() => {\n";
  for (const auto& [name, value] : values) {
    s += "  const ";
    s += name;
    s += " = ";
    s += jsString(value);
    s += ";\n";
  }
  s += body;
  s += "})()";
  return s;
}

std::string jsClickByID(std::string_view id) {
  return clickScript(id);
}

std::string jsClickMain(std::string_view id) {
  return clickScript(id);
}

std::string jsReadValue(std::string_view id) {
  return fmt::format(R"js((() => {{
  const e = document.getElementById({});
  if (!e) return "(alan yok)";
  const v = e.value == null ? "" : String(e.value);
  return v === "" ? "(boş)" : v;
}})())js",
                     jsString(id));
}

std::string jsReadText(std::string_view id) {
  return fmt::format(R"js((() => {{
  const e = document.getElementById({});
  if (!e) return "(alan yok)";
  return (e.textContent || "").trim();
}})())js",
                     jsString(id));
}

std::string jsSetTextBox(std::string_view id, std::string_view value) {
  return fmt::format(R"js((() => {{
  const id = {}, v = {};
  try {{
    const t = typeof $find === "function" ? $find(id) : null;
    if (t && typeof t.set_value === "function") {{ t.set_value(v); return "telerik-set"; }}
  }} catch (err) {{}}
  const e = document.getElementById(id);
  if (!e) return "not-found";
  e.value = v;
  e.dispatchEvent(new Event("change", {{bubbles: true}}));
  return "raw-set";
}})())js",
                     jsString(id), jsString(value));
}

std::string jsReportFieldValue(std::string_view id) {
  return fmt::format(R"js((() => {{
  const id = {};
  let v = "";
  try {{
    const t = typeof $find === "function" ? $find(id) : null;
    if (t && typeof t.get_value === "function") {{
      v = t.get_value();
    }} else {{
      const e = document.getElementById(id);
      v = e ? e.value : "";
    }}
  }} catch (err) {{ v = ""; }}
  v = v == null ? "" : String(v);
  try {{ window.opener.__korvaneField = v; }} catch (err) {{}}
  return v;
}})())js",
                     jsString(id));
}

std::string jsReadFieldProbe() {
  return fmt::format(R"js((() => {{
  try {{
    const v = window.__korvaneField;
    window.__korvaneField = undefined;
    if (v === undefined || v === null) return {0};
    return String(v);
  }} catch (err) {{ return {0}; }}
}})())js",
                     jsString(fieldProbeNone));
}

std::string jsPostbackProbe() {
  return R"js((() => {
  try {
    const m = Sys.WebForms.PageRequestManager.getInstance();
    if (!m) return "na";
    return m.get_isInAsyncPostBack() ? "busy" : "idle";
  } catch (err) { return "na"; }
})())js";
}

std::string jsViewStateFingerprint() {
  return R"js((() => {
  const e = document.getElementById("__VIEWSTATE");
  const v = e && e.value ? String(e.value) : "";
  return v === "" ? "" : v.length + ":" + v.substring(0, 48);
})())js";
}

std::string jsPageDiag() {
  return R"js((() => {
  const t = (document.title || "").trim();
  const grid = document.getElementById("ctl00_ContentHolder_radGridStockSearch") ? "var" : "yok";
  return "sayfa=" + (t === "" ? "?" : t) + " yol=" + location.pathname + " grid=" + grid;
})())js";
}

std::string jsReadNotifications() {
  return R"js((() => {
  const kinds = [["Error", "error"], ["Warning", "warning"], ["Success", "success"], ["Info", "info"]];
  const out = [];
  for (const [suffix, kind] of kinds) {
    for (const panel of document.querySelectorAll('[id$="pnlNotifi' + suffix + '"]')) {
      for (const item of panel.querySelectorAll(".notifiMessageCss")) {
        for (const piece of item.innerHTML.split(/<br\s*\/?\s*>/i)) {
          // An inert document: the piece's markup runs no handlers there.
          const d = new DOMParser().parseFromString(piece, "text/html").body;
          const text = ((d && d.textContent) || "").replace(/\s+/g, " ").trim();
          if (text !== "") out.push({kind: kind, text: text});
        }
      }
    }
  }
  return JSON.stringify(out);
})())js";
}

std::string jsGridState(std::string_view gridID) {
  return fmt::format(R"js((() => {{
  const g = document.getElementById({});
  if (!g) return "grid-yok";
  const rows = g.querySelectorAll("tr.rgRow, tr.rgAltRow").length;
  if (rows > 0) return "rows:" + rows;
  if (g.querySelector(".rgNoRecords")) return "bos";
  return "bekle";
}})())js",
                     jsString(gridID));
}

std::string jsElementExists(std::string_view id) {
  return fmt::format("document.getElementById({}) !== null", jsString(id));
}

std::string jsClearField(std::string_view id) {
  return fmt::format(R"js((() => {{
  const e = document.getElementById({});
  if (!e) return false;
  if (e.tagName === "TEXTAREA") {{ e.textContent = ""; e.value = ""; }}
  else {{ e.setAttribute("value", ""); e.value = ""; }}
  return true;
}})())js",
                     jsString(id));
}

std::string idSelector(std::string_view id) {
  // An attribute selector takes any id, also those with "$" or ":".
  return "[id=" + jsString(id) + "]";
}

}  // namespace korvane::ministry
