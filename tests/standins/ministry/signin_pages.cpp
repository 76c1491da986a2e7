// The sign-in path across the three hosts.
#include <fmt/format.h>

#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

using korvane::ministry::edevletHost;
using korvane::ministry::hbsAppHost;
using korvane::ministry::hbsPortalHost;

constexpr const char* kCookie = "hbs_oturum";

std::string simplePage(std::string_view title, std::string_view body) {
  return fmt::format(
      "<!doctype html><html lang=\"tr\"><head><meta charset=\"utf-8\"><title>{}</title></head>"
      "<body>{}</body></html>",
      htmlEscape(title), body);
}

Reply html(std::string body) {
  Reply r;
  r.body = std::move(body);
  return r;
}

}  // namespace

void addSignInPages(MinistryServer& server) {
  const std::string app(hbsAppHost), portal(hbsPortalHost), edevlet(edevletHost);
  const std::string edevletURL = "https://" + edevlet + kEdevletPath;

  server.route(portal, "GET", "/", [&server, edevletURL](const Request&) {
    std::string script;
    if (server.scenario().autoSignInMs >= 0) {
      script =
          "<script>setTimeout(function(){document.getElementById('lnkEdevlet').click()},200)"
          "</script>";
    }
    return html(simplePage(
        "HBS Portal — Giriş",
        fmt::format("<h1>Hayvan Bilgi Sistemi</h1><a id=\"lnkEdevlet\" href=\"{}\">e-Devlet ile "
                    "Giriş</a>{}",
                    htmlEscape(edevletURL), script)));
  });

  server.route(edevlet, "GET", kEdevletPath, [&server, app](const Request&) {
    std::string done = "https://" + app + kSignInDonePath;
    int autoMs = server.scenario().autoSignInMs;
    std::string script = autoMs >= 0 ? fmt::format(
                                           "<script>setTimeout(function(){{document.getElementById("
                                           "'btnGiris').click()}},{})</script>",
                                           autoMs)
                                     : "";
    return html(
        simplePage("e-Devlet Kapısı",
                   fmt::format("<p>T.C. Kimlik No ve e-Devlet şifresi</p><button id=\"btnGiris\" "
                               "onclick=\"location.href={}\">Giriş Yap</button>{}",
                               htmlEscape(jsLiteral(done)), script)));
  });

  server.route(app, "GET", kSignInDonePath, [&server](const Request&) {
    Reply r = Reply::redirect("/");
    const char* kept = server.scenario().rememberSignIn ? "; Max-Age=86400" : "";
    r.headers.push_back(
        {"Set-Cookie", std::string(kCookie) + "=1; Path=/; Secure; HttpOnly" + kept});
    return r;
  });

  server.route(app, "GET", kSignOutPath, [portal](const Request&) {
    Reply r = Reply::redirect("https://" + portal + "/");
    r.headers.push_back({"Set-Cookie", std::string(kCookie) + "=; Max-Age=0; Path=/; Secure"});
    return r;
  });

  server.route(app, "GET", "/", [&server, portal](const Request& req) {
    if (std::string to = server.scenario().rootRedirect; !to.empty()) return Reply::redirect(to);
    if (!req.hasCookie(kCookie)) return Reply::redirect("https://" + portal + "/");
    return html(webFormsPage(server, {.title = "HBS Ana Sayfa",
                                      .body = "<a id=\"lnkRecete\" href=\"/Modules/RECEIPT/"
                                              "Pages/ReceiptDefault.aspx\">e-Reçete</a>"}));
  });

  server.route(app, "GET", kTimeOutPath,
               [](const Request&) { return Reply::redirect("/Default.aspx?T=TimeOut"); });
  server.route(app, "GET", "/Default.aspx", [](const Request&) {
    return html(simplePage("HBS", "<p>Oturumunuz zaman aşımına uğradı.</p>"));
  });

  server.route(app, "GET", "/SelectApplication.aspx", [](const Request&) {
    return html(simplePage(
        "Uygulama Seçimi",
        "<ul><li><a id=\"lnkHbs\" href=\"/\">HBS</a></li>"
        "<li><a id=\"lnkIts\" href=\"/Modules/RECEIPT/Pages/MedicineDefault.aspx\">İTS</a></li>"
        "</ul>"));
  });

  server.route("*", "GET", "/", [](const Request& req) {
    return html(simplePage("Başka Site",
                           "<p>Bu site bakanlığa ait değil: " + htmlEscape(req.host) + "</p>"));
  });
}

}  // namespace korvane::standins::ministry
