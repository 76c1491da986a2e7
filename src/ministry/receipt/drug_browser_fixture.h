// The fixture of the drug, stock and dose tests against real headless
// Chromium and the stand-in's e-Reçete form: the form flow's fixture with
// short drug waits, the form opened fresh, stray stock windows closed, and
// readings of the drug and dose grids. For tests only.
#pragma once

#include "ministry/hosts.h"
#include "ministry/receipt/drug.h"
#include "ministry/receipt/flow_browser_fixture.h"
#include "ministry/receipt/stock_pick.h"

namespace korvane::ministry::testing {

// Short sleeps; a window that is meant to stay open is waited for 4 s.
inline DrugWaits quickDrugWaits() {
  DrugWaits w;
  w.flow = quickFlow().waits;
  w.flow.popupClose = 4s;
  w.sortSettle = 200ms;
  w.pickAnswer = 10s;
  w.closedUnclear = 100ms;
  w.fieldSettle = 100ms;
  w.commitSettle = 2s;
  return w;
}

class DrugFlowTest : public ReceiptFlowTest {
 protected:
  void TearDown() override {
    closeStockWindows();
    ReceiptFlowTest::TearDown();
  }

  static std::string appURL(std::string_view path) {
    return "https://" + std::string(hbsAppHost) + std::string(path);
  }

  // A fresh prescription form in the main page.
  static void openForm() { go(appURL(rxReceiptNewPath)); }

  // Drug `number` on the form as it is (open one first).
  base::Status addDrug(const DryRunDrug& d, const std::string& iso = "", int number = 1,
                       const DrugWaits& waits = quickDrugWaits()) {
    ShotHook shot = newShotHook(session(), shotDir_, cdp::testing::kWait);
    return dryRunDrug(session(), number, iso, shotDir_, shot, d, waits);
  }

  // Each drug row as "<product>=<dose cells of its dose rows, ",">".
  static std::vector<std::string> drugsWithDoses() {
    auto v = eval(page(), R"js(Array.from(document.querySelectorAll("tr.drugRow")).map(r => {
      const d = r.nextElementSibling ? r.nextElementSibling.querySelector("table") : null;
      const doses = d ? Array.from(d.querySelectorAll('tr[id*="__"]')).map(x => x.cells[0].textContent) : [];
      return r.cells[0].firstChild.textContent + "=" + doses.join(",");
    }))js");
    return v.is_array() ? v.get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  static void closeStockWindows() {
    auto pages = session().browser()->pages(cdp::testing::waitCtx());
    if (!pages) return;
    for (const auto& t : *pages) {
      // The main page itself may show the window's page; popups have an opener.
      if (t.url.find(stockSearchURLSub) != std::string::npos && !t.openerId.empty())
        (void)session().browser()->closeTarget(cdp::testing::waitCtx(), t.targetId);
    }
  }

  // The texts of the drug grid's data rows, cells joined by "|".
  static std::vector<std::string> drugRows() {
    return texts("#" + rxID(rxDrugGridSuffix) + " tr[id*='_ctl00__']");
  }
  // The texts of the dose rows of every detail grid.
  static std::vector<std::string> doseRows() { return texts("table[id*='_Detail'] tr[id*='__']"); }

  static std::vector<std::string> texts(const std::string& selector) {
    auto v = eval(page(), "Array.from(document.querySelectorAll(" + cdp::jsString(selector) +
                              ")).map(r => Array.from(r.cells).map(c => c.textContent).join('|'))");
    return v.is_array() ? v.get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  // "15.09.2026" for the day `days` from today.
  static std::string screenIn(int days) {
    std::string iso = daysAgoISO(-days);
    return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
  }
};

}  // namespace korvane::ministry::testing
