// What the stand-in's stock pages do, chosen per test: the İTS application
// (bridge, greeting box, stock search page, Excel export) and the ATS
// vaccine stock page with its two lists. A plain value.
#pragma once

#include <map>
#include <string>

namespace korvane::standins::ministry {

struct ItsStockScenario {
  bool bridgeSignedOut = false;  // the HBS bridge page sends to the portal instead
  bool greeting = true;          // the İTS landing greets with a question box
  int typedLandings = 0;         // this many visits of the stock page land on "?type=1" first
  std::string productFilter;     // the product combo's value ("" shows its placeholder)
  int rows = 3;                  // rows of a search (0: the no-records row)
  bool searchSilent = false;     // the search never comes back (the view state stays)
  bool exportStuck = false;      // the export download never finishes
  std::string exportBody = std::string("PK\x03\x04 İTS stok listesi\n") + '\0' + '\xff';
};

struct AtsStockScenario {
  bool approvalRedirect = false;  // the page sends to the vaccine order approval page
  // Filter inputs by id suffix ("cbxProduct_Input") and their values, shown
  // as values (the ATS combos show "Seçiniz" without the placeholder class).
  std::map<std::string, std::string> filters = {{"cbxProduct_Input", "Seçiniz."},
                                                {"cbxComPre_Input", "ARAMA…"},
                                                {"cbxStockPlaceType_Input", "Seçiniz..."}};
  int boxRows = 2;    // rows of the whole-box search (0: no records)
  int unitRows = 0;   // rows of the partial-unit search
  int boxTotal = 57;  // the pager's total; -1: no total label
  int unitTotal = 0;
  bool searchSilent = false;     // no search comes back (the view state stays)
  bool unitExportStuck = false;  // the unit list's download never finishes
  std::string boxExport = "bütün kutular\t57\n";
  std::string unitExport = "açılmış parçalar\t4\n";
};

struct StockScenario {
  ItsStockScenario its;
  AtsStockScenario ats;
};

}  // namespace korvane::standins::ministry
