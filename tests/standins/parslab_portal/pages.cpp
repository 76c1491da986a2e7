#include "pages.h"

#include <fmt/format.h>

namespace korvane::standins::parslab {

namespace {

std::string head(const std::string& title, const Scenario& sc) {
  std::string out = "<!doctype html><html lang=\"tr\"><head><meta charset=\"utf-8\"><title>" +
                    htmlEscape(title) +
                    "</title><meta name=\"description\" content=\"ParsLab clinic portal\">";
  if (!sc.clinicId.empty()) {
    out += "<script>window.clinicId = " + fmt::format("\"{}\"", htmlEscape(sc.clinicId)) +
           ";</script>";
  }
  return out + "</head><body>";
}

}  // namespace

std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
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

std::string loginPage(bool withPassword, const std::string& alert) {
  std::string out =
      "<!doctype html><html lang=\"tr\"><head><meta charset=\"utf-8\"><title>Giriş | ParsLab"
      "</title></head><body><form method=\"post\" action=\"/login\">";
  if (!alert.empty())
    out += "<div class=\"alert alert-danger\">\n  " + htmlEscape(alert) + "\n</div>";
  out += "<label>E-posta</label><input type=\"email\" name=\"email\">";
  if (withPassword) out += "<label>Şifre</label><input type=\"password\" name=\"password\">";
  return out +
         "<button type=\"submit\" style=\"width:120px;height:32px\">Giriş Yap</button>"
         "</form></body></html>";
}

std::string cloudflarePage() {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Just a moment...</title>"
         "</head><body><p>Checking your browser before accessing portal.</p></body></html>";
}

std::string listPage(const std::vector<PortalAnalysis>& list, const Scenario& sc) {
  std::string out = head("Analizler | ParsLab", sc) + "<h1>Analizler</h1><table>";
  for (const auto& a : list) {
    out += fmt::format(
        "<tr id=\"analysis-row-{}\">\n  <td>#{}</td>\n  <td>{}</td>\n  <td>{} dosya</td>\n</tr>",
        a.id, a.number, htmlEscape(a.code), a.files.size());
  }
  return out + "</table></body></html>";
}

std::string detailPage(const PortalAnalysis& a, const Scenario& sc) {
  std::string out = head("Analiz " + a.code + " | ParsLab", sc);
  if (sc.fileFunction) {
    out +=
        "<script>function handle_file_actions(id, action) {"
        " if (action === 'download') location.href = '/files/' + id + '/download'; }</script>";
  }
  out += "<div class=\"card-body\">";
  if (!a.code.empty())
    out += fmt::format("<h4>Analiz Kodu #{} / {}</h4>", a.number, htmlEscape(a.code));
  for (const auto& [label, value] : a.labels) {
    out += "<div><label> " + htmlEscape(label) + " </label><span>" + htmlEscape(value) +
           "</span></div>";
  }
  out += "<ul>";
  for (const auto& f : a.files) {
    if (sc.fileFunction) {
      // The view link comes first and shows no text; the download link names the file.
      out += fmt::format(
          "<li><a href=\"javascript:handle_file_actions({0}, 'view')\"><i class=\"icon\"></i></a>"
          " <a href=\"javascript:handle_file_actions({0},'download')\">\n  {1}\n</a></li>",
          f.id, htmlEscape(f.name));
    } else {
      // Without the function the links carry the call in their address; a
      // longer id that begins with the same digits comes first.
      out += fmt::format(
          "<li><a href=\"/files/{0}9/download?call=handle_file_actions({0}9,'download')\">başka</a>"
          " <a href=\"/files/{0}/download?call=handle_file_actions({0},'download')\">{1}</a></li>",
          f.id, htmlEscape(f.name));
    }
  }
  return out + "</ul></div></body></html>";
}

std::string createPage(const Scenario& sc) {
  std::string size = sc.announcementTiny ? "width:30px;height:30px;overflow:hidden"
                                         : "width:420px;min-height:160px";
  return head("Yeni Analiz | ParsLab", sc) +
         "<div class=\"swal2-container\" style=\"position:fixed;inset:0\">"
         "<div class=\"swal2-popup\" style=\"" +
         size +
         "\">"
         "<h2 class=\"swal2-title\"> " +
         htmlEscape(sc.announcementTitle) +
         " </h2>"
         "<div class=\"swal2-html-container\">\n " +
         htmlEscape(sc.announcementBody) +
         "\n</div>"
         "<button class=\"swal2-confirm\" onclick=\"document.querySelector('.swal2-container')"
         ".remove()\">Tamam</button></div></div>"
         "<form id=\"create\"><h1>Yeni Analiz</h1>"
         "<input type=\"checkbox\" id=\"test_101\" data-name=\"Hemogram\" data-price=\"250.5\" "
         "data-category-slug=\"hematoloji\">"
         "<input type=\"checkbox\" id=\"test_102\" name=\"Biyokimya Paneli\" "
         "data-category-slug=\"biyokimya\">"
         "<input type=\"checkbox\" id=\"test_103\" data-name=\"Tiroid\" data-price=\"yok\">"
         "<input type=\"text\" id=\"note\" name=\"note\">"
         "</form></body></html>";
}

std::string notFoundPage(const std::string& path) {
  return "<!doctype html><meta charset=\"utf-8\"><title>Bulunamadı</title><p>Sayfa yok: " +
         htmlEscape(path) + "</p>";
}

std::string maintenancePage() {
  return "<!doctype html><meta charset=\"utf-8\"><title>Bakım</title>"
         "<p>Portal kısa bir bakımda; biraz sonra yeniden deneyin.</p>";
}

}  // namespace korvane::standins::parslab
