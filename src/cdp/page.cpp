#include "cdp/page.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cdp/base64.h"
#include "cdp/errors.h"

namespace korvane::cdp {

using nlohmann::json;

namespace {

base::Status discard(const base::Result<json>& r) {
  if (!r) return base::fail(r.error());
  return base::ok();
}

// The context a polling loop runs under: the caller's, or one bounded by the
// command time-out when the caller gave no deadline.
base::Context bounded(const base::Context& ctx, const Session& s) {
  if (ctx.deadline() || !s.valid()) return ctx;
  return ctx.WithTimeout(s.connection()->defaultTimeout());
}

std::string firstLine(std::string_view s) {
  return std::string(s.substr(0, s.find('\n')));
}

base::Error exceptionError(const json& details) {
  std::string text = details.value("text", "Uncaught");
  std::string what;
  if (auto ex = details.find("exception"); ex != details.end() && ex->is_object()) {
    if (auto d = ex->find("description"); d != ex->end() && d->is_string()) {
      what = firstLine(d->get<std::string>());
    } else if (auto v = ex->find("value"); v != ex->end()) {
      what = v->is_string() ? v->get<std::string>() : v->dump();
    }
  }
  std::string message = what.empty() ? text : fmt::format("{} {}", text, what);
  return base::Error::WithCause(message, ErrScriptException);
}

std::string typeName(const json& v) {
  if (v.is_string()) return "text";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_null()) return "null";
  if (v.is_array()) return "array";
  return "object";
}

base::Error wrongType(const json& v, std::string_view wanted) {
  return base::Error::WithCause(fmt::format("script value is {}, not {}", typeName(v), wanted),
                                ErrValueType);
}

}  // namespace

std::string jsString(std::string_view s) {
  return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

base::Status Page::enable(const base::Context& ctx) const {
  if (auto r = session_.call(ctx, "Page.enable"); !r) return base::fail(r.error());
  return discard(session_.call(ctx, "Page.setLifecycleEventsEnabled", {{"enabled", true}}));
}

base::Status Page::navigate(const base::Context& ctx, const std::string& url) const {
  // Subscribed before the command: the load may be reported before the reply.
  EventWaiter lifecycle = session_.expect("Page.lifecycleEvent");
  auto r = session_.call(ctx, "Page.navigate", {{"url", url}});
  if (!r) return base::fail(r.error());
  if (std::string errorText = r->value("errorText", ""); !errorText.empty()) {
    return base::fail(base::Error::WithCause(errorText, ErrNavigation));
  }
  std::string loaderId = r->value("loaderId", "");
  // No loader: a same-document navigation or a download; nothing will load.
  if (loaderId.empty() || r->value("isDownload", false)) return base::ok();
  auto loaded = lifecycle.wait(bounded(ctx, session_), [&](const json& ev) {
    return ev.value("name", "") == "load" && ev.value("loaderId", "") == loaderId;
  });
  if (!loaded) return base::fail(base::Error::Wrap(fmt::format("load {}: ", url), loaded.error()));
  return base::ok();
}

base::Result<std::string> Page::url(const base::Context& ctx) const {
  return evaluateString(ctx, "document.location.href");
}

base::Result<json> Page::evaluate(const base::Context& ctx, std::string_view expression,
                                  EvalOptions options) const {
  json params = {{"expression", expression}, {"returnByValue", true}};
  if (options.awaitPromise) params["awaitPromise"] = true;
  if (options.userGesture) params["userGesture"] = true;
  auto r = session_.call(ctx, "Runtime.evaluate", params);
  if (!r) return base::fail(r.error());
  if (auto ex = r->find("exceptionDetails"); ex != r->end()) {
    return base::fail(exceptionError(*ex));
  }
  auto result = r->find("result");
  if (result == r->end()) return json();
  if (auto v = result->find("value"); v != result->end()) return std::move(*v);
  return json();
}

base::Result<std::string> Page::evaluateString(const base::Context& ctx,
                                               std::string_view expression,
                                               EvalOptions options) const {
  auto v = evaluate(ctx, expression, options);
  if (!v) return base::fail(v.error());
  if (!v->is_string()) return base::fail(wrongType(*v, "text"));
  return v->get<std::string>();
}

base::Result<bool> Page::evaluateBool(const base::Context& ctx, std::string_view expression,
                                      EvalOptions options) const {
  auto v = evaluate(ctx, expression, options);
  if (!v) return base::fail(v.error());
  if (!v->is_boolean()) return base::fail(wrongType(*v, "boolean"));
  return v->get<bool>();
}

base::Status Page::waitFor(const base::Context& ctx, std::string_view expression,
                           std::chrono::milliseconds interval) const {
  auto c = bounded(ctx, session_);
  std::string probe = fmt::format("Boolean({})", expression);
  std::optional<base::Error> last;
  for (;;) {
    auto v = evaluateBool(c, probe);
    if (v && *v) return base::ok();
    if (!v) {
      if (v.error().is(ErrBrowserClosed)) return base::fail(v.error());
      last = v.error();
    }
    if (!c.sleepFor(interval)) break;
  }
  std::string text = fmt::format("condition not met: {}", expression);
  if (last) text += fmt::format(" (last error: {})", last->message());
  return base::fail(
      base::Error::WithCause(fmt::format("{}: {}", text, c.err()->message()), *c.err()));
}

base::Status Page::waitVisible(const base::Context& ctx, const std::string& selector) const {
  return waitFor(ctx, fmt::format(R"((() => {{
  const e = document.querySelector({});
  if (!e) return false;
  const r = e.getBoundingClientRect();
  const s = getComputedStyle(e);
  return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none';
}})())",
                                  jsString(selector)));
}

base::Status Page::setValue(const base::Context& ctx, const std::string& selector,
                            const std::string& value) const {
  auto found = evaluateBool(ctx, fmt::format(R"((() => {{
  const e = document.querySelector({});
  if (!e) return false;
  e.value = {};
  return true;
}})())",
                                             jsString(selector), jsString(value)));
  if (!found) return base::fail(found.error());
  if (!*found) return base::fail(fmt::format("no element matches {}", selector));
  return base::ok();
}

Subscription Page::onDialog(std::function<void(const DialogInfo&)> fn) const {
  return session_.on("Page.javascriptDialogOpening", [fn = std::move(fn)](const json& p) {
    fn(DialogInfo{p.value("type", ""), p.value("message", ""), p.value("defaultPrompt", ""),
                  p.value("url", "")});
  });
}

Subscription Page::onDialogClosed(
    std::function<void(bool accepted, const std::string& userInput)> fn) const {
  return session_.on("Page.javascriptDialogClosed", [fn = std::move(fn)](const json& p) {
    fn(p.value("result", false), p.value("userInput", ""));
  });
}

base::Status Page::handleDialog(const base::Context& ctx, bool accept,
                                const std::string& promptText) const {
  json params = {{"accept", accept}};
  if (!promptText.empty()) params["promptText"] = promptText;
  return discard(session_.call(ctx, "Page.handleJavaScriptDialog", params));
}

base::Status Page::enableNetwork(const base::Context& ctx) const {
  return discard(session_.call(ctx, "Network.enable"));
}

Subscription Page::onRequest(std::function<void(const RequestInfo&)> fn) const {
  return session_.on("Network.requestWillBeSent", [fn = std::move(fn)](const json& p) {
    json req = p.value("request", json::object());
    fn(RequestInfo{p.value("requestId", ""), req.value("url", ""), req.value("urlFragment", ""),
                   req.value("method", ""), p.value("type", "")});
  });
}

Subscription Page::onResponse(std::function<void(const ResponseInfo&)> fn) const {
  return session_.on("Network.responseReceived", [fn = std::move(fn)](const json& p) {
    json resp = p.value("response", json::object());
    fn(ResponseInfo{p.value("requestId", ""), resp.value("url", ""), resp.value("status", 0),
                    resp.value("mimeType", ""), p.value("type", "")});
  });
}

Subscription Page::onLoadingFinished(std::function<void(const std::string&)> fn) const {
  return session_.on("Network.loadingFinished",
                     [fn = std::move(fn)](const json& p) { fn(p.value("requestId", "")); });
}

base::Result<std::string> Page::screenshot(const base::Context& ctx,
                                           ScreenshotOptions options) const {
  if (options.bringToFront) {
    if (auto s = bringToFront(ctx); !s) return base::fail(s.error());
  }
  json params = {{"format", "png"}};
  if (options.fullPage) {
    auto m = session_.call(ctx, "Page.getLayoutMetrics");
    if (!m) return base::fail(m.error());
    json size = m->value("cssContentSize", m->value("contentSize", json::object()));
    params["captureBeyondViewport"] = true;
    params["clip"] = {{"x", 0},
                      {"y", 0},
                      {"width", size.value("width", 0.0)},
                      {"height", size.value("height", 0.0)},
                      {"scale", 1}};
  }
  auto r = session_.call(ctx, "Page.captureScreenshot", params);
  if (!r) return base::fail(r.error());
  auto png = decodeBase64(r->value("data", ""));
  if (!png) return base::fail("Page.captureScreenshot: image data is not Base64");
  return std::move(*png);
}

base::Status Page::bringToFront(const base::Context& ctx) const {
  return discard(session_.call(ctx, "Page.bringToFront"));
}

base::Status Page::close(const base::Context& ctx) const {
  Session browser(session_.connection(), "");
  return discard(browser.call(ctx, "Target.closeTarget", {{"targetId", targetId_}}));
}

}  // namespace korvane::cdp
