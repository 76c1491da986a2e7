// The ATS vaccine certificate pages on the application host: the vaccine
// module page, the new-certificate form (species combo, application date
// picker, animal grid with its two search buttons, owner block, vaccine
// grid whose rows take a lot from the vaccine stock window, each committed
// row's dose grid with a check-box animal combo, the dosing-type radios and
// their unit label, and the save button), the form's post that creates a
// certificate ("asi" in the document record), and the certificate detail
// page. The order-approval blocker per Scenario::ats.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ats_form_page.h"
#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

constexpr const char* kPrefix =
    "ctl00_ctl00_ctl00_bodyCPH_ContentPlaceHolder1_cntVACCINEBodyContent_";
constexpr const char* kDetailPrefix = "bodyCPH_ContentPlaceHolder1_cntVACCINEBodyContent_";

// JSON to embed in a script element: "</" cannot end the element.
std::string scriptJSON(const nlohmann::json& j) {
  std::string s = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' && i + 1 < s.size() && s[i + 1] == '/') {
      out += "<\\/";
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

nlohmann::json formConfig(const Scenario& sc) {
  return {{"prefix", kPrefix},
          {"modalDir", kModalDir},
          {"stockPage", kAtsStockModal},
          {"species", sc.receipt.species},
          {"ownerName", sc.receipt.ownerName},
          {"ownerAddress", sc.receipt.ownerAddress},
          {"ownerTC", sc.receipt.ownerTC},
          {"doseAnimals", sc.receipt.doseAnimals},
          {"unit", sc.ats.unit},
          {"saveRefused", sc.ats.saveRefused},
          {"hideDateInput", sc.ats.hideDateInput}};
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string today() {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:02}.{:02}.{:04}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

// "dd.mm.yyyy" one day later; unchanged when it does not read as a date.
std::string nextDay(const std::string& screen) {
  unsigned d = 0, m = 0;
  int y = 0;
  if (std::sscanf(screen.c_str(), "%2u.%2u.%4d", &d, &m, &y) != 3) return screen;
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  if (!ymd.ok()) return screen;
  std::chrono::year_month_day next{std::chrono::sys_days(ymd) + std::chrono::days(1)};
  return fmt::format("{:02}.{:02}.{:04}", static_cast<unsigned>(next.day()),
                     static_cast<unsigned>(next.month()), static_cast<int>(next.year()));
}

// The form's post: a save creates a certificate and goes to its detail
// page; anything else is a partial postback (a refused save with its
// warning).
Reply formPost(MinistryServer& server, const Request& req) {
  Scenario sc = server.scenario();
  if (!endsWith(req.param("__EVENTTARGET"), "btnInsert2")) {
    Reply r = postbackReply(server, req);
    auto posted = nlohmann::json::parse(req.body, nullptr, false);
    std::string target = posted.is_object() ? posted.value("__EVENTTARGET", "") : "";
    if (!endsWith(target, "btnInsert2") || !sc.ats.saveRefused) return r;
    auto answer = nlohmann::json::parse(r.body, nullptr, false);
    if (!answer.is_object()) return r;
    answer["notifications"].push_back(
        {{"kind", "Error"}, {"text", "Aşı belgesi kaydedilemedi: stok yetersiz."}});
    r.body = answer.dump();
    return r;
  }
  std::string date = req.param("applicationDate");
  if (date.empty()) date = today();
  CreatedDocument doc = server.createDocument("asi", req.param("animal"), date);
  auto all = server.documents();
  size_t id = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].serial == doc.serial) id = i + 1;
  }
  Reply r = Reply::redirect(fmt::format("{}?Id={}", kAtsDetailPage, id));
  r.delay = std::chrono::milliseconds(sc.ats.saveAnswerMs);
  return r;
}

PageSpec detailPage(MinistryServer& server, const Request& req) {
  AtsScenario ats = server.scenario().ats;
  auto all = server.documents();
  size_t id = std::strtoul(req.param("Id").c_str(), nullptr, 10);
  if (id == 0 || id > all.size() || all[id - 1].kind != "asi") {
    return PageSpec{.title = "Aşı Belgesi Detay", .body = "<p>Belge bulunamadı.</p>"};
  }
  const CreatedDocument& doc = all[id - 1];
  std::string serial = ats.serialShown ? htmlEscape(doc.serial) : " ";
  std::string date = ats.dateNextDay ? nextDay(doc.treatmentDate) : doc.treatmentDate;
  return PageSpec{
      .title = "Aşı Belgesi Detay",
      .body = fmt::format(
          "<h1>Aşı Belgesi Detay</h1><table>"
          "<tr><td>Belge No</td><td><span id=\"{0}lblSerialNoValue\">{1}</span></td></tr>"
          "<tr><td>Uygulama Tarihi</td><td><span id=\"{0}lblApplicationDateValue\">{2} "
          "00:00:00</span></td></tr>"
          "<tr><td>Hayvan</td><td>{3}</td></tr></table>",
          kDetailPrefix, serial, htmlEscape(date), htmlEscape(doc.animal))};
}

}  // namespace

void addAtsPages(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost);
  server.route(app, "GET", kAtsModulePage, [&server](const Request&) {
    if (server.scenario().ats.blockerAt == "module") return Reply::redirect(kAtsApprovalPage);
    Reply r;
    r.body = webFormsPage(server, {.title = "ATS Aşı", .body = "<h1>ATS Aşı</h1>"});
    return r;
  });
  server.route(app, "GET", kAtsFormPage, [&server](const Request&) {
    Scenario sc = server.scenario();
    if (sc.ats.blockerAt == "form") return Reply::redirect(kAtsApprovalPage);
    if (!sc.ats.formRedirect.empty()) return Reply::redirect(sc.ats.formRedirect);
    Reply r;
    r.body = webFormsPage(server, {.title = "Aşı Belgesi",
                                   .body = atsFormBody(),
                                   .script = "window.__cfg = " + scriptJSON(formConfig(sc)) +
                                             ";\n" + atsFormScript() + doctorScript(sc)});
    return r;
  });
  server.route(app, "POST", kAtsFormPage,
               [&server](const Request& req) { return formPost(server, req); });
  addWebFormsPage(server, app, kAtsDetailPage,
                  [&server](const Request& req) { return detailPage(server, req); });
}

}  // namespace korvane::standins::ministry
