// Popup windows: a search dialog page whose URL names the modal page.
#include <fmt/format.h>

#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

const char* kPopupScript = R"js(
function ara() {
  var v = document.getElementById("txtAra").value;
  fetch(location.pathname + "?ara=" + encodeURIComponent(v))
    .then(function (r) { return r.text(); })
    .then(function (t) { document.getElementById("sonuc").textContent = t; });
}
function kapat() {
  var ms = parseInt(new URLSearchParams(location.search).get("kapat") || "1000", 10);
  setTimeout(function () { window.close(); }, ms);
}
)js";

}  // namespace

void addPopupPages(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost);
  for (const char* name : {kTestModal}) {
    std::string path = std::string(kModalDir) + name + ".aspx";
    server.route(app, "GET", path, [&server, name](const Request& req) {
      if (req.params.count("ara") > 0) {
        Scenario sc = server.scenario();
        Reply r = Reply::json(fmt::format("{{\"bulunan\":{}}}", jsLiteral(req.param("ara"))));
        r.delay = std::chrono::milliseconds(sc.searchMs);
        r.neverFinish = sc.searchHangs;
        return r;
      }
      Reply r;
      r.body = webFormsPage(
          server, {.title = name,
                   .body = "<input id=\"txtAra\" value=\"Karabaş\">"
                           "<button type=\"button\" id=\"btnAra\" onclick=\"ara()\">Ara</button>"
                           "<button type=\"button\" id=\"btnKapat\" onclick=\"kapat()\">Kapat"
                           "</button><div id=\"sonuc\"></div>",
                   .script = kPopupScript});
      return r;
    });
  }
}

}  // namespace korvane::standins::ministry
