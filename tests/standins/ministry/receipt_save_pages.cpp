// The e-Reçete form's save and what follows it: the save button's script
// (the ministry's confirmation while warnings stand, then the form post),
// the post's answer (a new document and the way to its detail page, or the
// scenario's refusal, error page or late answer), the receipt detail page,
// and the stand-in's report of the documents it created.
#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

constexpr const char* kDetailPrefix = "bodyCPH_ContentPlaceHolder1_cntRECEIPTBodyContent_";
constexpr const char* kSaveConfirm = "Uyarılara Rağmen Kaydetmek İstediğinizden Emin Misiniz?";

// Runs after the form's own script: the save button posts the whole form.
const char* kSaveScript = R"js(
(function () {
  var cfg = window.__cfg, P = cfg.prefix, save = cfg.save;
  function $id(x) { return document.getElementById(x); }
  var btn = $id(P + "btnInsert2");
  btn.addEventListener("click", function () {
    if (save.confirm && !confirm(save.confirmText)) return;
    var rows = $id(P + "ReceiptAddOtherAnimal_RadOtherAnimal").querySelectorAll("tr[id*='_ctl00__']");
    var animals = Array.prototype.map.call(rows, function (tr) {
      return tr.cells.length ? tr.cells[0].textContent.trim() : "";
    });
    var form = { animal: animals.join(", "),
                 treatmentDate: $id(P + "dpTreatmentStartDate_dateInput").value };
    if (save.refused || save.partial) { __doPostBack(btn.id, JSON.stringify(form)); return; }
    var fields = {
      __EVENTTARGET: btn.id,
      __EVENTARGUMENT: "",
      __VIEWSTATE: $id("__VIEWSTATE").value,
      animal: form.animal,
      treatmentDate: form.treatmentDate
    };
    var f = document.createElement("form");
    f.method = "post";
    f.action = location.pathname + location.search;
    Object.keys(fields).forEach(function (k) {
      var i = document.createElement("input");
      i.type = "hidden";
      i.name = k;
      i.value = fields[k];
      f.appendChild(i);
    });
    document.body.appendChild(f);
    f.submit();
  });
})();
)js";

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

// A partial postback's answer with `warnings` added to the warning panel.
Reply withWarnings(Reply r, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return r;
  auto answer = nlohmann::json::parse(r.body, nullptr, false);
  if (!answer.is_object()) return r;
  for (const auto& w : warnings)
    answer["notifications"].push_back({{"kind", "Warning"}, {"text", w}});
  r.body = answer.dump();
  return r;
}

std::string timeText(std::chrono::system_clock::time_point t) {
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", std::chrono::floor<std::chrono::seconds>(t));
}

// The answer to a save: a new document and the way to its detail page (a
// redirect, or for a partial postback its answer naming the page), or the
// scenario's error page; after the scenario's delay.
Reply saveAnswer(MinistryServer& server, const SaveScenario& save, const std::string& animal,
                 std::string date, bool partial) {
  Reply r;
  r.delay = std::chrono::milliseconds(save.answerMs);
  if (save.errorPage) {
    r.status = 500;
    r.body =
        "<!doctype html><meta charset=\"utf-8\"><title>Runtime Error</title>"
        "<h1>Server Error in '/' Application.</h1><p>Object reference not set to an instance of an "
        "object.</p>";
    return r;
  }
  if (date.empty()) date = today();
  CreatedDocument doc = server.createDocument("recete", animal, date);
  auto all = server.documents();
  size_t id = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].serial == doc.serial) id = i + 1;
  }
  std::string detail = fmt::format("{}?ReceiptId={}", kReceiptDetailPage, id);
  const bool late = save.lateEvery > 0 && id % static_cast<size_t>(save.lateEvery) == 0;
  if (late) r.delay = std::chrono::milliseconds(save.lateMs);
  if (!late && save.failEvery > 0 && id % static_cast<size_t>(save.failEvery) == 0) {
    Reply broken;
    broken.breakOff = true;
    broken.delay = r.delay;
    return broken;
  }
  if (partial) {
    nlohmann::json answer = {{"viewState", server.nextViewState()},
                             {"notifications", nlohmann::json::array()},
                             {"redirect", detail}};
    Reply json = Reply::json(answer.dump());
    json.delay = r.delay;
    return json;
  }
  r.status = 302;
  r.headers.push_back({"Location", detail});
  return r;
}

}  // namespace

std::string receiptSaveScript() {
  return kSaveScript;
}

nlohmann::json receiptSaveConfig(const Scenario& sc) {
  bool warned = !sc.receipt.save.extraWarning.empty();
  for (const auto& n : sc.notifications)
    warned = warned || n.kind == "Warning";
  return {{"confirm", warned},
          {"confirmText", kSaveConfirm},
          {"refused", !sc.receipt.save.refusal.empty()},
          {"partial", sc.receipt.save.partial}};
}

Reply receiptFormPost(MinistryServer& server, const Request& req) {
  SaveScenario save = server.scenario().receipt.save;
  std::string fullPostTarget = req.param("__EVENTTARGET");
  if (endsWith(fullPostTarget, "btnInsert2")) {
    return saveAnswer(server, save, req.param("animal"), req.param("treatmentDate"), false);
  }
  auto posted = nlohmann::json::parse(req.body, nullptr, false);
  std::string target = posted.is_object() ? posted.value("__EVENTTARGET", "") : "";
  std::vector<std::string> warnings;
  if (!save.extraWarning.empty()) warnings.push_back(save.extraWarning);
  if (endsWith(target, "btnInsert2")) {
    if (!save.refusal.empty()) {
      warnings.push_back(save.refusal);
    } else if (save.partial) {
      auto form = nlohmann::json::parse(posted.value("__EVENTARGUMENT", ""), nullptr, false);
      if (!form.is_object()) form = nlohmann::json::object();
      return saveAnswer(server, save, form.value("animal", ""), form.value("treatmentDate", ""),
                        true);
    }
  }
  return withWarnings(postbackReply(server, req), warnings);
}

void addReceiptSavePages(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost);
  addWebFormsPage(server, app, kReceiptDetailPage, [&server](const Request& req) {
    SaveScenario save = server.scenario().receipt.save;
    auto all = server.documents();
    size_t id = std::strtoul(req.param("ReceiptId").c_str(), nullptr, 10);
    if (id == 0 || id > all.size()) {
      return PageSpec{.title = "Reçete Detay", .body = "<p>Reçete bulunamadı.</p>"};
    }
    const CreatedDocument& doc = all[id - 1];
    std::string serial;
    if (save.serial == SaveScenario::Serial::Shown) {
      serial = fmt::format("<span id=\"{}lblSerialNoValue\">{}</span>", kDetailPrefix,
                           htmlEscape(doc.serial));
    } else if (save.serial == SaveScenario::Serial::Empty) {
      serial = fmt::format("<span id=\"{}lblSerialNoValue\"> </span>", kDetailPrefix);
    }
    std::string date = save.dateNextDay ? nextDay(doc.treatmentDate) : doc.treatmentDate;
    return PageSpec{
        .title = "Reçete Detay",
        .body = fmt::format(
            "<h1>Reçete Detay</h1><table>"
            "<tr><td>Seri No</td><td>{}</td></tr>"
            "<tr><td>Tedavi Başlangıç Tarihi</td><td><span id=\"{}lblTreatmentStartDateValue\">"
            "{}</span></td></tr>"
            "<tr><td>Hayvan</td><td>{}</td></tr></table>",
            serial, kDetailPrefix, htmlEscape(date), htmlEscape(doc.animal))};
  });
  server.route("*", "GET", kDocumentsPath, [&server](const Request&) {
    return Reply::json(documentsJSON(server.documents()));
  });
}

std::string documentsJSON(const std::vector<CreatedDocument>& docs) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& d : docs) {
    list.push_back({{"kind", d.kind},
                    {"serial", d.serial},
                    {"animal", d.animal},
                    {"treatmentDate", d.treatmentDate},
                    {"createdAt", timeText(d.createdAt)}});
  }
  return list.dump();
}

}  // namespace korvane::standins::ministry
