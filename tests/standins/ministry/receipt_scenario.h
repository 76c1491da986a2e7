// What the stand-in's e-Reçete pages do, chosen per test: the animal
// search's result rows, the form's animal grid, the owner block the
// registry fills, the date picker and the disease tree. A plain value.
#pragma once

#include <string>
#include <vector>

namespace korvane::standins::ministry {

// One batch of the clinic's stock as the ministry lists it.
struct StockBatch {
  std::string name;
  std::string batch;
  std::string expiry;  // "15.09.2026" as the grid shows it
};

// How the form's save button and the receipt detail page behave.
struct SaveScenario {
  int answerMs = 0;          // the save's answer comes this late (the document exists already)
  bool errorPage = false;    // the save answers a server error page and creates nothing
  bool partial = false;      // the save goes as a partial postback answered by a redirect
  std::string refusal;       // the save is refused with this warning in the panel; nothing created
  std::string extraWarning;  // a warning the panel shows after every postback of the form
  enum class Serial { Shown, Empty, Missing } serial = Serial::Shown;  // on the detail page
  bool dateNextDay = false;  // the detail page shows the treatment date one day later
  // Every lateEvery-th document (counted over the server's life) is answered
  // lateMs late instead; every failEvery-th one that is not late is answered
  // by a broken-off reply, so the save request fails although the document
  // exists. 0: never.
  int lateEvery = 0;
  int lateMs = 0;
  int failEvery = 0;
};

struct ReceiptScenario {
  // Result rows of an animal search, one list of cells per row; "{ara}" in
  // a cell becomes the searched number.
  std::vector<std::vector<std::string>> animalRows = {{"{ara}", "Karabaş", "Köpek"}};
  bool animalOnForm = false;              // the form already shows one animal
  std::string ownerName = "Ayşe Yılmaz";  // the registry's owner block, filled on transfer
  std::string ownerAddress;
  std::string ownerTC = "___________";  // the identity field's input mask
  std::vector<std::string> species = {"Kedi", "Köpek", "At"};
  bool hideDateInput = false;       // native typing into the date fails; the picker still works
  std::string formRedirect;         // the form page sends the browser here when set
  bool treeBuilt = false;           // the disease tree exists before its combo is opened
  bool diseaseOverlay = false;      // the open disease drop-down lies over the whole form
  bool nestedDiseaseNames = false;  // "Uyuz (Sarkoptik)" beside "Uyuz" under PARAZİTER
  std::string diseaseAddIgnores;    // the add button leaves a node of this text out
  bool diseaseAddDoubles = false;   // the add button lists the node twice
  bool chipRewriteSilent = false;   // the chip field drops the first write; the
                                    // report of the second never reaches the opener

  // The stock search window's answers (a search matches names containing
  // its text, Turkish case aside), listed unsorted as the ministry does.
  std::vector<StockBatch> wholeStock = {{"Meloksikam 15 ml", "P-2", "01.03.2099"},
                                        {"Meloksikam 15 ml", "P-1", "15.09.2098"}};
  std::vector<StockBatch> openStock = {{"Meloksikam 15 ml", "AC-1", "20.12.2098"}};
  bool selectHandlerStops = false;     // the select link's handler answers false
  bool stockSortedAscending = false;   // listed by expiry already; the sort link reverses it
  int stockSortMs = 0;                 // the sort link re-renders the grid this late
  bool openStockWrongType = false;     // an open-stock pick writes stock type "0"
  bool openStockFillsNothing = false;  // an open-stock pick closes the window, fills nothing
  bool staleSearchTriggers = false;    // committed rows keep a search icon of their own
  bool newRowsOnTop = false;           // committed drug rows go on top (rows numbered by position)
  int slowHandlerMs = 0;               // the commit, add-dose and dose-save handlers run this long
  bool hiddenCommitButtons = false;    // those three buttons are not shown (script clicks work)
  bool noDoseGrid = false;             // committed drug rows have no dose grid
  bool commitDropsRow = false;         // the commit closes the edit row but adds no row
  std::string quantityShown;           // the quantity field shows this after its postback
  bool drugCommitStaysOpen = false;    // the drug row's commit leaves the edit row open
  bool doseStaysOpen = false;          // the dose row's save leaves it open
  bool spanLocked = false;             // the dose row's span field is disabled
  bool countRadioIgnored = false;  // the "Uygulama Sayısı" radio falls back after its postback
  bool doseAnimalsTicked = false;  // the dose row opens with every animal ticked
  bool doseDropsQuantity = false;  // the saved dose row shows no dose
  std::string doseRowDate;         // a date cell the saved dose row shows after the others
  std::vector<std::string> doseAnimals = {"TR-12 Karabaş", "900123456789012"};
  std::string route = "Ağız Yoluyla";  // the dose row's route, set from the drug
  SaveScenario save;
};

}  // namespace korvane::standins::ministry

namespace korvane::standins::ministry {

// The stand-in's disease catalogue: "Uyuz" sits under two parents.
struct DiseaseNode {
  const char* text;
  const char* value;
  int parent;  // index, -1 for a top node
};

inline constexpr DiseaseNode kDiseases[] = {
    {"DERİ HASTALIKLARI", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a01", -1},
    {"PARAZİTER HASTALIKLAR", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a02", 0},
    {"Uyuz", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a03", 1},
    {"MANTAR HASTALIKLARI", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a04", 0},
    {"Uyuz", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a05", 3},
    {"SİNDİRİM SİSTEMİ HASTALIKLARI", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a06", -1},
    {"Akut İshal", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a07", 5},
    {"KULAK HASTALIKLARI", "", -1},
    {"Otitis Externa", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a09", 7},
};

}  // namespace korvane::standins::ministry
