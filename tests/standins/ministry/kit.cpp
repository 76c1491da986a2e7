#include "kit.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace korvane::standins::ministry {

namespace {

// The partial-postback manager and the panels, as the pages load them.
const char* kManager = R"js(
(function () {
  var busy = false, ends = [];
  var prm = {
    get_isInAsyncPostBack: function () { return busy; },
    add_endRequest: function (f) { ends.push(f); }
  };
  window.Sys = { WebForms: { PageRequestManager: { getInstance: function () { return prm; } } } };
  window.__doPostBack = function (target, argument) {
    busy = true;
    var vs = document.getElementById("__VIEWSTATE");
    // JSON, not a form: a real view state outgrows the server library's
    // limit for form bodies.
    var body = JSON.stringify({ __EVENTTARGET: target || "", __EVENTARGUMENT: argument || "",
                                __VIEWSTATE: vs.value, __ASYNCPOST: "true" });
    var opts = { method: "POST", headers: { "Content-Type": "text/plain" }, body: body };
    // As the ministry's script manager gives up a partial postback after its
    // time-out, whatever the server makes of it.
    if (window.__postbackTimeoutMs > 0) {
      var abort = new AbortController();
      opts.signal = abort.signal;
      setTimeout(function () { abort.abort(); }, window.__postbackTimeoutMs);
    }
    fetch(location.pathname + location.search, opts)
      .then(function (r) { return r.json(); })
      .then(function (d) {
        vs.value = d.viewState;
        window.__renderPanels(d.notifications || []);
        if (d.grid != null && document.getElementById("grid")) document.getElementById("grid").innerHTML = d.grid;
        // As ASP.NET's pageRedirect in a partial answer.
        if (d.redirect) location.href = d.redirect;
      })
      .catch(function () {})
      .then(function () { busy = false; ends.forEach(function (f) { f(); }); });
  };
})();
)js";

const char* kPanels = R"js(
window.__renderPanels = function (notes) {
  ["Error", "Warning", "Success", "Info"].forEach(function (kind) {
    var item = document.querySelector("#ctl00_ContentHolder_pnlNotifi" + kind + " .notifiMessageCss");
    var texts = notes.filter(function (n) { return n.kind === kind; }).map(function (n) {
      var d = document.createElement("span");
      d.textContent = n.text;
      return d.innerHTML;
    });
    item.innerHTML = texts.join("<br />");
  });
};
)js";

const char* kBeforeUnload = R"js(
window.addEventListener("beforeunload", function (e) { e.preventDefault(); e.returnValue = ""; });
)js";

}  // namespace

std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string jsLiteral(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string webFormsPage(MinistryServer& server, const PageSpec& spec) {
  std::string panels;
  for (const char* kind : {"Error", "Warning", "Success", "Info"}) {
    panels += fmt::format(
        "<div id=\"ctl00_ContentHolder_pnlNotifi{0}\" class=\"notifi{0}\">"
        "<span class=\"notifiMessageCss\"></span></div>\n",
        kind);
  }
  return fmt::format(
      R"html(<!doctype html>
<html lang="tr"><head><meta charset="utf-8"><title>{title}</title>
<script>window.__postbackTimeoutMs = {postbackTimeoutMs};{manager}{panelScript}</script></head>
<body>
<form id="aspnetForm" method="post" onsubmit="return false">
<input type="hidden" name="__VIEWSTATE" id="__VIEWSTATE" value="{viewState}">
{panels}
{body}
</form>
<script>{beforeUnload}{script}</script>
</body></html>)html",
      fmt::arg("title", htmlEscape(spec.title)),
      fmt::arg("postbackTimeoutMs", server.scenario().postbackTimeoutMs),
      fmt::arg("manager", spec.postbackManager ? kManager : ""), fmt::arg("panelScript", kPanels),
      fmt::arg("viewState", server.nextViewState(spec.viewStateLength)), fmt::arg("panels", panels),
      fmt::arg("body", spec.body), fmt::arg("beforeUnload", spec.beforeUnload ? kBeforeUnload : ""),
      fmt::arg("script", spec.script));
}

void addWebFormsPage(MinistryServer& server, const std::string& host, const std::string& path,
                     std::function<PageSpec(const Request&)> page) {
  server.route(host, "GET", path, [&server, page](const Request& req) {
    Reply r;
    r.body = webFormsPage(server, page(req));
    return r;
  });
  server.route(host, "POST", path,
               [&server](const Request& req) { return postbackReply(server, req); });
}

Reply postbackReply(MinistryServer& server, const Request& req) {
  Scenario sc = server.scenario();
  auto posted = nlohmann::json::parse(req.body, nullptr, false);
  if (!posted.is_object()) posted = nlohmann::json::object();
  nlohmann::json notes = nlohmann::json::array();
  for (const auto& n : sc.notifications)
    notes.push_back({{"kind", n.kind}, {"text", n.text}});
  nlohmann::json answer = {{"viewState", server.nextViewState()},
                           {"target", posted.value("__EVENTTARGET", "")},
                           {"notifications", notes}};
  if (sc.gridRows == 0) {
    answer["grid"] =
        "<table class=\"rgMasterTable\"><tr class=\"rgNoRecords\"><td>Kayıt yok</td></tr></table>";
  } else if (sc.gridRows > 0) {
    std::string rows;
    for (int i = 0; i < sc.gridRows; ++i) {
      rows += fmt::format("<tr class=\"{}\"><td>Satır {}</td></tr>", i % 2 ? "rgAltRow" : "rgRow",
                          i + 1);
    }
    answer["grid"] = "<table class=\"rgMasterTable\">" + rows + "</table>";
  }
  Reply r = Reply::json(answer.dump());
  r.delay = std::chrono::milliseconds(sc.postbackMs);
  return r;
}

std::string confirmButton(std::string_view id, std::string_view label, std::string_view message) {
  return fmt::format(
      "<button type=\"button\" id=\"{0}\" onclick=\"window.answers=window.answers||{{}};"
      "window.answers[{1}]=confirm({2})\">{3}</button>",
      htmlEscape(id), htmlEscape(jsLiteral(id)), htmlEscape(jsLiteral(message)), htmlEscape(label));
}

std::string alertButton(std::string_view id, std::string_view label, std::string_view message) {
  return fmt::format(
      "<button type=\"button\" id=\"{0}\" onclick=\"window.answers=window.answers||{{}};"
      "alert({2});window.answers[{1}]=true\">{3}</button>",
      htmlEscape(id), htmlEscape(jsLiteral(id)), htmlEscape(jsLiteral(message)), htmlEscape(label));
}

}  // namespace korvane::standins::ministry
