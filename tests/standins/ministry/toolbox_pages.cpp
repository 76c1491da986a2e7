// Pages for the session's toolbox: postbacks, native typing, dialogs and a
// popup opener, on the application host.
#include <cstdlib>

#include <fmt/format.h>

#include "kit.h"
#include "ministry/dialog_policy.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

// Records every change event of the page's fields as "id=value".
const char* kChangeLog = R"js(
window.changes = [];
document.querySelectorAll("input, textarea").forEach(function (e) {
  e.addEventListener("change", function () { window.changes.push(e.id + "=" + e.value); });
});
)js";

}  // namespace

void addToolboxPages(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost);

  addWebFormsPage(server, app, kPostbackPage, [](const Request& req) {
    PageSpec p{.title = "Kısmi Gönderim"};
    p.viewStateLength = static_cast<size_t>(std::atoi(req.param("vs", "64").c_str()));
    p.body =
        "<input id=\"txtArama\" value=\"\">"
        "<button type=\"button\" id=\"btnAra\" "
        "onclick=\"__doPostBack('ctl00$ContentHolder$btnAra','')\">Ara</button>"
        "<div id=\"grid\"></div>";
    return p;
  });

  addWebFormsPage(server, app, kNoManagerPage, [](const Request&) {
    return PageSpec{
        .title = "Yöneticisiz Sayfa", .body = "<p>Düz sayfa</p>", .postbackManager = false};
  });

  addWebFormsPage(server, app, kFormPage, [](const Request&) {
    return PageSpec{.title = "Form",
                    .body =
                        "<input id=\"txtSahipAdi\" value=\"eski\">"
                        "<input id=\"txtTarih\">"
                        "<textarea id=\"txtAciklama\">önceki açıklama</textarea>",
                    .script = kChangeLog};
  });

  addWebFormsPage(server, app, kDialogsPage, [](const Request&) {
    // The whitelisted confirmation as the ministry sends it, with stray
    // white space and a line break.
    std::string confirm = "  Uyarılara Rağmen   Kaydetmek\n İstediğinizden Emin Misiniz? ";
    std::string longText;
    while (longText.size() < 200)
      longText += "Bu kayit silinecek, emin misiniz? ";
    longText.resize(200);
    return PageSpec{.title = "Kutular",
                    .body = confirmButton("btnKaydetOnay", "Kaydet", confirm) +
                            confirmButton("btnUzun", "Uzun", longText) +
                            alertButton("btnUyari", "Uyarı", "Dikkat: kayıt eksik") +
                            "<input id=\"txtNot\">",
                    .beforeUnload = true};
  });

  addWebFormsPage(server, app, kOpenerPage, [](const Request& req) {
    std::string url = std::string(kModalDir) + req.param("modal", kTestModal) +
                      ".aspx?kapat=" + req.param("kapat", "1000");
    return PageSpec{
        .title = "Açan Sayfa",
        .body = fmt::format("<button type=\"button\" id=\"btnAc\" onclick=\"window.pop=window.open("
                            "{}, 'arama', 'width=800,height=600')\">Ara</button>",
                            htmlEscape(jsLiteral(url)))};
  });
}

}  // namespace korvane::standins::ministry
