// The veterinarian in front of the e-Reçete or vaccine certificate form, for
// tests of assisted mode where the test cannot reach the agent's browser:
// the form asks the stand-in whether to press save, and the test says when.
#include "kit.h"
#include "ministry/hosts.h"
#include "pages.h"

namespace korvane::standins::ministry {

namespace {

constexpr const char* kDoctorPath = "/__standin/doctor";

}  // namespace

std::string doctorScript(const Scenario& sc) {
  if (!sc.doctorWatches) return "";
  return std::string(R"JS(
(function () {
  var timer = setInterval(function () {
    fetch()JS") +
         jsLiteral(kDoctorPath) +
         R"JS(, {cache: "no-store"}).then(function (r) { return r.text(); }).then(function (t) {
      if (t !== "press") return;
      clearInterval(timer);
      var b = document.querySelector('[id$="btnInsert2"]');
      if (b) b.click();
    }).catch(function () {});
  }, 300);
})();
)JS";
}

void addDoctorPages(MinistryServer& server) {
  const std::string app(korvane::ministry::hbsAppHost);
  server.route(app, "GET", kDoctorPath, [&server](const Request&) {
    Scenario sc = server.scenario();
    Reply r;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "wait";
    if (sc.doctorPress) {
      sc.doctorPress = false;
      server.setScenario(sc);
      r.body = "press";
    }
    return r;
  });
}

}  // namespace korvane::standins::ministry
