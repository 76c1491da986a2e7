#include "ministry/stock/stock_scripts.h"

#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

namespace korvane::ministry {

namespace {

std::string literal(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One arrow-function expression: each named value declared as a constant
// from its JSON literal, then the body.
std::string script(std::initializer_list<std::pair<const char*, nlohmann::json>> values,
                   std::string_view body) {
  std::string s = "(() => {\n";
  for (const auto& [name, value] : values) {
    s += "  const ";
    s += name;
    s += " = ";
    s += literal(value);
    s += ";\n";
  }
  s += body;
  s += "})()";
  return s;
}

// Turkish lower case where the engine knows it, plain lower case otherwise.
constexpr std::string_view kLowerTR = R"js(
  const lowerTR = (s) => {
    s = String(s == null ? "" : s);
    try { return s.toLocaleLowerCase("tr-TR"); } catch (e) { return s.toLowerCase(); }
  };
)js";

}  // namespace

std::string jsDismissPrompt(const std::vector<std::string>& words) {
  return script({{"words", words}}, std::string(kLowerTR) + R"js(
  const norm = (s) => lowerTR(s).normalize("NFKD").replace(/[\u0300-\u036f]/g, "").trim();
  const want = words.map(norm);
  const els = document.querySelectorAll("input[type=button], input[type=submit], button, a");
  for (const el of els) {
    const r = el.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) continue;
    const raw = el.tagName === "INPUT" ? el.value : el.innerText;
    if (want.includes(norm(raw))) {
      el.click();
      return String(raw == null ? "" : raw).trim();
    }
  }
  return "";
)js");
}

std::string jsFindButton(std::string_view id, std::string_view selector) {
  return script({{"id", id}, {"sel", selector}}, R"js(
  const el = document.getElementById(id) || (sel ? document.querySelector(sel) : null);
  if (!el) return "";
  return el.id || sel;
)js");
}

std::string jsFilledFilters(const std::vector<std::string>& ids, std::string_view prefix,
                            const std::vector<std::string>& placeholders) {
  return script({{"ids", ids}, {"prefix", prefix}, {"placeholders", placeholders}},
                std::string(kLowerTR) + R"js(
  const norm = (s) => lowerTR(s).trim().replace(/[.\u2026]+$/, "").trim();
  const empty = placeholders.map(norm);
  const out = [];
  for (const id of ids) {
    const el = document.getElementById(id);
    if (!el) continue;
    const v = String(el.value == null ? "" : el.value);
    if (!v.trim()) continue;
    if (String(el.className || "").includes("rcbEmptyMessage")) continue;
    if (empty.length && empty.includes(norm(v))) continue;
    out.push(id.startsWith(prefix) ? id.slice(prefix.length) : id);
  }
  return out.join(",");
)js");
}

std::string jsClickIfPresent(std::string_view id) {
  return script({{"id", id}}, R"js(
  const el = document.getElementById(id);
  if (!el) return false;
  el.click();
  return true;
)js");
}

std::string jsClickExport(std::string_view id, std::string_view selector) {
  return script({{"id", id}, {"sel", selector}}, R"js(
  const el = document.getElementById(id) || (sel ? document.querySelector(sel) : null);
  if (!el) return false;
  el.click();
  return true;
)js");
}

std::string jsHasPostBack() {
  return "typeof __doPostBack === \"function\"";
}

std::string jsDoPostBack(std::string_view target) {
  return script({{"target", target}}, R"js(
  if (typeof __doPostBack !== "function") return false;
  __doPostBack(target, "");
  return true;
)js");
}

std::string jsAllExist(const std::vector<std::string>& ids) {
  return script({{"ids", ids}}, R"js(
  return ids.every((id) => !!document.getElementById(id));
)js");
}

std::string jsVisibleText(std::string_view id) {
  return script({{"id", id}}, R"js(
  const el = document.getElementById(id);
  return el ? String(el.innerText || "") : "";
)js");
}

}  // namespace korvane::ministry
