// The fixture of the vaccine tour's tests against real headless Chromium
// and the stand-in's ATS pages: the drug steps' fixture with short vaccine
// and save waits, stray stock windows closed, the documents the stand-in
// created during the test, and readings of the vaccine and dose grids. For
// tests only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ministry/ats/ats_ids.h"
#include "ministry/ats/ats_tour.h"
#include "ministry/receipt/drug_browser_fixture.h"

namespace korvane::ministry::testing {

// Short sleeps; every wait that should not run out stays generous.
inline AtsWaits quickAtsWaits() {
  AtsWaits w;
  w.drug = quickDrugWaits();
  w.pickSettle = kWait;
  w.pickPoll = 100ms;
  SaveWaits& sv = w.drug.flow.save;
  sv.autoSave = kWait;
  sv.assisted = kWait;
  sv.scanInterval = 500ms;
  sv.settleGrace = 100ms;
  sv.poll = 200ms;
  sv.inFlight = 2s;
  return w;
}

class AtsTourTest : public DrugFlowTest {
 protected:
  void SetUp() override {
    DrugFlowTest::SetUp();
    docsBefore_ = server_->documents().size();
  }
  void TearDown() override {
    closeWindows(atsStockURLSub);
    DrugFlowTest::TearDown();
  }

  void ats(const std::function<void(standin::AtsScenario&)>& change) {
    standin::Scenario sc = server_->scenario();
    change(sc.ats);
    server_->setScenario(sc);
  }

  // A fresh certificate form in the main page.
  static void openAtsForm() {
    go(appURL(std::string(atsFormPath)));
    waitScript(page(), "document.getElementById(" + cdp::jsString(atsID(atsAddVaccineSuffix)) +
                           ") !== null");
  }

  static void closeWindows(std::string_view urlSub) {
    auto pages = session().browser()->pages(cdp::testing::waitCtx());
    if (!pages) return;
    for (const auto& t : *pages) {
      if (t.url.find(urlSub) != std::string::npos && !t.openerId.empty())
        (void)session().browser()->closeTarget(cdp::testing::waitCtx(), t.targetId);
    }
  }

  // The committed vaccine rows and the saved dose rows, cells joined by "|".
  static std::vector<std::string> vaccineRows() {
    return texts("#" + atsID("RadGridProduct") + " > tbody > tr[id*='_ctl00__']");
  }
  static std::vector<std::string> atsDoseRows() {
    return texts("#" + atsID("RadGridProduct") + " table[id*='_Detail'] tr[id*='__']");
  }

  // The documents the stand-in created during this test.
  std::vector<standin::CreatedDocument> newDocuments() const {
    auto all = server_->documents();
    return {all.begin() + static_cast<std::ptrdiff_t>(docsBefore_), all.end()};
  }

  static bool saveClicked() { return eval(page(), "window.saveClicked === true") == true; }

  // Two vaccines: one from any stock, one from whole boxes only.
  static AtsTourInput twoVaccines(const std::string& mode) {
    AtsTourInput in;
    in.TreatmentDate = daysAgoISO(2);
    in.Species = "Köpek";
    in.ChipNo = "900123456789012";
    in.OwnerName = "Ayşe Yılmaz";
    in.OwnerAddress = "Cumhuriyet Cad. 5, Çankaya";
    in.Vaccines = {
        {"Nobivac Rabies", "1 Doz", "RB2291", "2027-06-30", "", "D", "1", "Deri altı", "Tümü"},
        {"Nobivac DHPPi", "1 Doz", "DH7710", "31.01.2028", "butun", "M", "1", "", ""},
    };
    in.Mode = mode;
    return in;
  }

  size_t docsBefore_ = 0;
};

}  // namespace korvane::ministry::testing
