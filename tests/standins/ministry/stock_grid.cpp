#include "stock_grid.h"

#include <algorithm>

#include <fmt/format.h>

#include "kit.h"

namespace korvane::standins::ministry {

std::string stockGridInner(std::string_view exportID, std::string_view exportURL, int rows,
                           int total) {
  std::string body;
  if (rows == 0) {
    body = "<tr class=\"rgNoRecords\"><td>Kayıt bulunamadı</td></tr>";
  } else {
    for (int i = 0; i < rows; ++i) {
      body += fmt::format("<tr class=\"{}\"><td>Ürün {}</td><td>SN{:04}</td></tr>",
                          i % 2 ? "rgAltRow" : "rgRow", i + 1, i + 1);
    }
  }
  std::string pager = total >= 0
                          ? fmt::format(
                                "<div class=\"rgPager\">Sayfa 1 / 1 &nbsp;Toplam Satır Sayısı: {}"
                                "</div>",
                                total)
                          : "";
  return fmt::format(
      "<div class=\"rgCommandRow\"><input type=\"button\" id=\"{0}\" class=\"rgExpXLS\" "
      "value=\"Excel\" onclick=\"location.href={1}\"></div>"
      "<table class=\"rgMasterTable\"><tbody>{2}</tbody></table>{3}",
      htmlEscape(exportID), htmlEscape(jsLiteral(exportURL)), body, pager);
}

std::string stockPostbackScript() {
  return R"js(
window.__doPostBack = function (target, argument) {
  var vs = document.getElementById("__VIEWSTATE");
  var body = JSON.stringify({ __EVENTTARGET: target || "", __EVENTARGUMENT: argument || "",
                              __VIEWSTATE: vs.value });
  fetch(location.pathname + location.search,
        { method: "POST", headers: { "Content-Type": "text/plain" }, body: body })
    .then(function (r) { return r.json(); })
    .then(function (d) {
      if (d.viewState) vs.value = d.viewState;
      var grids = d.grids || {};
      Object.keys(grids).forEach(function (id) {
        var el = document.getElementById(id);
        if (el) el.innerHTML = grids[id];
      });
    })
    .catch(function () {});
};
)js";
}

Reply excelDownload(const std::string& body, bool stuck, const std::string& fileName) {
  Reply r;
  r.body = body;
  r.contentType = "application/vnd.ms-excel";
  r.headers.push_back({"Content-Disposition", "attachment; filename=\"" + fileName + "\""});
  if (stuck) {
    // Enough of the file for the browser to start the download, then nothing.
    r.neverFinish = true;
    r.body.resize(std::max<size_t>(r.body.size(), 8192), ' ');
    r.heldLength = r.body.size() * 4;
  }
  return r;
}

}  // namespace korvane::standins::ministry
