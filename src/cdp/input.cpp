// Native input of Page: mouse clicks and key events sent through the Input
// domain, so that the page sees trusted events and runs its own handlers.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cdp/errors.h"
#include "cdp/page.h"

namespace korvane::cdp {

using nlohmann::json;

namespace {

struct KeyDef {
  Key key;
  const char* name;  // KeyboardEvent.key
  const char* code;  // KeyboardEvent.code
  int keyCode;       // Windows virtual key code
  const char* text;  // the character the key types, if any
};

constexpr KeyDef kKeys[] = {
    {Key::Tab, "Tab", "Tab", 9, ""},
    {Key::Enter, "Enter", "Enter", 13, "\r"},
    {Key::Backspace, "Backspace", "Backspace", 8, ""},
    {Key::Delete, "Delete", "Delete", 46, ""},
    {Key::Escape, "Escape", "Escape", 27, ""},
    {Key::Space, " ", "Space", 32, " "},
    {Key::ArrowLeft, "ArrowLeft", "ArrowLeft", 37, ""},
    {Key::ArrowUp, "ArrowUp", "ArrowUp", 38, ""},
    {Key::ArrowRight, "ArrowRight", "ArrowRight", 39, ""},
    {Key::ArrowDown, "ArrowDown", "ArrowDown", 40, ""},
    {Key::Home, "Home", "Home", 36, ""},
    {Key::End, "End", "End", 35, ""},
    {Key::PageUp, "PageUp", "PageUp", 33, ""},
    {Key::PageDown, "PageDown", "PageDown", 34, ""},
};

const KeyDef& keyDef(Key key) {
  for (const auto& k : kKeys) {
    if (k.key == key) return k;
  }
  return kKeys[0];
}

base::Status discard(const base::Result<json>& r) {
  if (!r) return base::fail(r.error());
  return base::ok();
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray
// continuation byte, so that broken text still advances).
size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, "\xC2\x80".."\xC2\x9F").
bool isControl(std::string_view ch) {
  if (ch.size() == 1) {
    auto c = static_cast<unsigned char>(ch[0]);
    return c < 0x20 || c == 0x7F;
  }
  return ch.size() == 2 && static_cast<unsigned char>(ch[0]) == 0xC2 &&
         static_cast<unsigned char>(ch[1]) < 0xA0;
}

}  // namespace

base::Status Page::click(const base::Context& ctx, const std::string& selector) const {
  if (auto s = waitVisible(ctx, selector); !s) return s;
  auto doc = session_.call(ctx, "DOM.getDocument", {{"depth", 0}});
  if (!doc) return base::fail(doc.error());
  int root = (*doc)["root"].value("nodeId", 0);
  auto node = session_.call(ctx, "DOM.querySelector", {{"nodeId", root}, {"selector", selector}});
  if (!node) return base::fail(node.error());
  int nodeId = node->value("nodeId", 0);
  if (nodeId == 0) return base::fail(fmt::format("no element matches {}", selector));
  if (auto s = session_.call(ctx, "DOM.scrollIntoViewIfNeeded", {{"nodeId", nodeId}}); !s) {
    return base::fail(s.error());
  }
  auto quads = session_.call(ctx, "DOM.getContentQuads", {{"nodeId", nodeId}});
  if (!quads) return base::fail(quads.error());
  json q = quads->value("quads", json::array());
  if (q.empty() || !q[0].is_array() || q[0].size() != 8) {
    return base::fail(fmt::format("element {} has no box to click", selector));
  }
  double x = 0, y = 0;
  for (size_t i = 0; i < 8; i += 2) {
    x += q[0][i].get<double>() / 4;
    y += q[0][i + 1].get<double>() / 4;
  }
  // A press meant for one element must not land on another lying over it
  // (an open drop-down, a dialog layer).
  auto hit = evaluateString(ctx, fmt::format(R"js((() => {{
  const e = document.querySelector({});
  const h = document.elementFromPoint({}, {});
  if (e && h && (h === e || e.contains(h))) return "";
  if (!h) return "(yok)";
  return h.tagName.toLowerCase() + (h.id ? "#" + h.id : "");
}})())js",
                                             jsString(selector), x, y));
  if (!hit) return base::fail(hit.error());
  if (!hit->empty()) {
    return base::fail(fmt::format("{} tıklama noktasında başka öğe var: {}", selector, *hit));
  }
  if (auto s = session_.call(ctx, "Input.dispatchMouseEvent",
                             {{"type", "mouseMoved"}, {"x", x}, {"y", y}});
      !s) {
    return base::fail(s.error());
  }
  json press = {{"type", "mousePressed"}, {"x", x},       {"y", y},
                {"button", "left"},       {"buttons", 1}, {"clickCount", 1}};
  if (auto s = session_.call(ctx, "Input.dispatchMouseEvent", press); !s) {
    return base::fail(s.error());
  }
  press["type"] = "mouseReleased";
  press["buttons"] = 0;
  // When the click opens a dialog, this reply comes only once the dialog is
  // answered.
  return discard(session_.call(ctx, "Input.dispatchMouseEvent", press));
}

base::Status Page::pressKey(const base::Context& ctx, Key key) const {
  const KeyDef& k = keyDef(key);
  std::string text = k.text;
  json down = {{"type", text.empty() ? "rawKeyDown" : "keyDown"},
               {"key", k.name},
               {"code", k.code},
               {"windowsVirtualKeyCode", k.keyCode},
               {"nativeVirtualKeyCode", k.keyCode}};
  if (!text.empty()) {
    down["text"] = text;
    down["unmodifiedText"] = text;
  }
  if (auto s = session_.call(ctx, "Input.dispatchKeyEvent", down); !s) {
    return base::fail(s.error());
  }
  json up = {{"type", "keyUp"},
             {"key", k.name},
             {"code", k.code},
             {"windowsVirtualKeyCode", k.keyCode},
             {"nativeVirtualKeyCode", k.keyCode}};
  return discard(session_.call(ctx, "Input.dispatchKeyEvent", up));
}

base::Status Page::typeText(const base::Context& ctx, std::string_view text) const {
  for (size_t i = 0; i < text.size();) {
    size_t n = std::min(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
    std::string ch(text.substr(i, n));
    i += n;
    // Typed text never presses a key of its own: a line break would be
    // Enter (a submit), a tab would move the rest into the next field.
    if (isControl(ch)) ch = " ";
    auto s = discard(
        session_.call(ctx, "Input.dispatchKeyEvent",
                      {{"type", "keyDown"}, {"key", ch}, {"text", ch}, {"unmodifiedText", ch}}));
    if (s)
      s = discard(session_.call(ctx, "Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", ch}}));
    if (!s) return s;
  }
  return base::ok();
}

base::Status Page::insertText(const base::Context& ctx, std::string_view text) const {
  return discard(session_.call(ctx, "Input.insertText", {{"text", text}}));
}

}  // namespace korvane::cdp
