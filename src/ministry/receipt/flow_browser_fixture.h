// The fixture of the form flow's tests against real headless Chromium and
// the ministry stand-in's e-Reçete pages: the session fixture with short
// flow waits, a scratch shot directory and small page readings. For tests
// only.
#pragma once

#include <ctime>
#include <filesystem>

#include "base/testing/log_capture.h"
#include "ministry/receipt/dryrun.h"
#include "ministry/receipt/form_ids.h"
#include "ministry/session_browser_fixture.h"

namespace korvane::ministry::testing {

// Shortened sleeps; the limits stay generous for a loaded machine.
inline FlowOptions quickFlow() {
  FlowOptions o;
  FlowWaits& w = o.waits;
  w.element = kWait;
  w.screenshot = kWait;
  w.popupBind = kWait;
  w.popupField = kWait;
  w.provinceSettle = 100ms;
  w.afterWrite = 100ms;
  w.afterRewrite = 100ms;
  w.searchBase = 3s;
  w.searchMax = kWait;
  w.rowSelect = 10s;
  w.beforeTransfer = 100ms;
  w.popupClose = kWait;
  w.comboOpen = 200ms;
  w.comboSettle = 100ms;
  w.tagClick = kWait;
  w.tagClose = 100ms;
  w.tagVerify = 100ms;
  w.diseaseOpen = 300ms;
  w.beforeAdd = 100ms;
  return o;
}

class ReceiptFlowTest : public SessionBrowserTest {
 protected:
  void SetUp() override {
    SessionBrowserTest::SetUp();
    standin::Scenario sc;
    sc.postbackMs = 100;
    sc.searchMs = 100;
    server_->setScenario(sc);
    shotDir_ = cdp::testing::scratchDir("rx-shots");
  }
  void TearDown() override { std::filesystem::remove_all(shotDir_); }

  static FlowOptions quick() { return quickFlow(); }

  void scenario(const std::function<void(standin::ReceiptScenario&)>& change) {
    standin::Scenario sc = server_->scenario();
    change(sc.receipt);
    server_->setScenario(sc);
  }

  // A local calendar date `days` before today, as "2026-07-13".
  static std::string daysAgoISO(int days) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_mday -= days;
    t.tm_hour = 12;
    std::mktime(&t);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &t);
    return buf;
  }

  static std::string value(const std::string& id) {
    return eval(page(), "(document.getElementById(" + cdp::jsString(id) + ") || {}).value || ''")
        .get<std::string>();
  }

  // The texts of the form's animal rows, cells joined by "|".
  static std::vector<std::string> animalRows() {
    auto v = eval(page(),
                  "Array.from(document.querySelectorAll('tr[id*=\"_ctl00__\"]')).map("
                  "r => Array.from(r.cells).map(c => c.textContent).join('|'))");
    return v.is_array() ? v.get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  static std::vector<std::string> diagnosesListed() {
    auto v = eval(page(),
                  "Array.from(document.querySelectorAll('li.rlbItem')).map(li => "
                  "li.textContent)");
    return v.is_array() ? v.get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  std::vector<std::string> shots() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(shotDir_)) {
      if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string shotDir_;
};

}  // namespace korvane::ministry::testing
