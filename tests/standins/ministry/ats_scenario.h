// What the stand-in's ATS vaccine certificate pages do, chosen per test:
// the order-approval blocker, the clinic's vaccine stock as the stock
// window lists it, what the form's rows and dose rows show, and the detail
// page after a save. A plain value.
#pragma once

#include <string>
#include <vector>

namespace korvane::standins::ministry {

// One lot of the clinic's vaccine stock as the ministry lists it.
struct VaccineLot {
  std::string product;
  std::string lot;     // as the grid shows it
  std::string expiry;  // "15.09.2027"
  std::string quantityDesc = "10 Doz";
  std::string comPre = "1 Doz";  // presentation
};

struct AtsScenario {
  // Where the ministry sends the browser to its order-approval page:
  // "module" (the vaccine module page), "form" (the new certificate page)
  // or "" (nowhere).
  std::string blockerAt;
  std::string formRedirect;    // the form page sends the browser here when set
  bool hideDateInput = false;  // native typing into the date fails; the picker still works
  // The stock window's two lists (a search lists the lots containing the
  // searched text, ASCII case aside).
  std::vector<VaccineLot> pieceStock = {
      {"Nobivac Rabies", "RB2291", "30.06.2027", "7 Doz", "1 Doz"},
  };
  std::vector<VaccineLot> boxStock = {
      {"Nobivac Rabies", "RB2291", "30.06.2027", "3 Kutu", "1 Doz"},
      {"Nobivac DHPPi", "DH7710", "31.01.2028", "2 Kutu", "1 Doz"},
  };
  std::string appliedStockType;  // the row shows this stock type instead of the chosen one
  std::string unit = "Doz";      // the label of the dose row's first dosing-type radio
  bool serialShown = true;       // the detail page shows the certificate number
  bool dateNextDay = false;      // the detail page shows the application date a day later
  bool saveRefused = false;      // the save press leaves the form (a warning, no certificate)
  int saveAnswerMs = 0;          // the save's answer comes this late (the certificate exists)
};

}  // namespace korvane::standins::ministry
