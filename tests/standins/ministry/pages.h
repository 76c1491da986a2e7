// The page modules of the ministry stand-in, one per flow. Each registers
// its routes on the server; MinistryServer::start calls them all. A later
// flow adds its module here and in start().
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ministry_server.h"

namespace korvane::standins::ministry {

// The sign-in path: the portal's sign-in page, the e-Devlet page whose
// button signs in (a cookie on the application host), the application root
// (signed in, or sent to the portal), sign-out, the session time-out
// redirect ("T=TimeOut"), the application chooser, and any other host.
void addSignInPages(MinistryServer& server);

// Pages for the session's toolbox: partial postbacks with notifications, a
// page without the postback manager, a form for native typing, dialogs, and
// a page that opens a popup window.
void addToolboxPages(MinistryServer& server);

// Popup windows whose URL names the modal page, with a search that answers
// over the network, a delayed close, and a report to the opener.
void addPopupPages(MinistryServer& server);

// The e-Reçete pages: the module page, the prescription form (species
// combo, date picker, animal grid and its search buttons, owner block,
// disease combo with its tree, list of added diagnoses, save button) and the
// two animal search windows with province combo, search, result grid and
// transfer. Behaviour per Scenario::receipt.
void addReceiptPages(MinistryServer& server);
void addReceiptSearchPages(MinistryServer& server);

// The form's drug grid (markup, script and its part of the page's
// configuration) and the pharmacy stock search window.
std::string drugGridBody();
std::string drugGridScript();
nlohmann::json drugConfig(const ReceiptScenario& rx);
void addReceiptStockPages(MinistryServer& server);

// The form's save (its button's script and configuration, the form's post
// with the save in it), the receipt detail page and the report of created
// documents.
std::string receiptSaveScript();
nlohmann::json receiptSaveConfig(const Scenario& sc);
Reply receiptFormPost(MinistryServer& server, const Request& req);
void addReceiptSavePages(MinistryServer& server);
// The documents as the report route answers them: a JSON array of
// {"kind","serial","animal","treatmentDate","createdAt"} (UTC, RFC 3339).
std::string documentsJSON(const std::vector<CreatedDocument>& docs);

// The İTS application (the HBS bridge page, the landing with its greeting
// box, the stock search page and its export) and the ATS vaccine stock page
// with its two lists and the order approval page. Behaviour per
// Scenario::stock.
void addItsStockPages(MinistryServer& server);
void addAtsStockPages(MinistryServer& server);

// The ATS vaccine certificate pages: the vaccine module page, the form
// (species, date, animal, owner, vaccine grid with dose grids, save), its
// post that creates an "asi" document, the detail page, and the vaccine
// stock window. Behaviour per Scenario::ats; the animal search windows are
// addReceiptSearchPages'.
void addAtsPages(MinistryServer& server);
void addAtsStockWindow(MinistryServer& server);

// The veterinarian's save press for whole-binary tests of assisted mode:
// the script the e-Reçete and vaccine certificate forms carry while
// Scenario::doctorWatches is set, and the route it asks ("/__standin/doctor" on the application host).
std::string doctorScript(const Scenario& sc);
void addDoctorPages(MinistryServer& server);

// Paths the tests and later pages use.
inline constexpr const char* kSignInDonePath = "/GirisTamam";
inline constexpr const char* kSignOutPath = "/Cikis";
inline constexpr const char* kTimeOutPath = "/ZamanAsimi";
inline constexpr const char* kEdevletPath = "/Giris";
inline constexpr const char* kPostbackPage = "/Modules/TEST/Pages/Postback.aspx";
inline constexpr const char* kNoManagerPage = "/Modules/TEST/Pages/NoManager.aspx";
inline constexpr const char* kFormPage = "/Modules/TEST/Pages/Form.aspx";
inline constexpr const char* kDialogsPage = "/Modules/TEST/Pages/Dialogs.aspx";
inline constexpr const char* kOpenerPage = "/Modules/TEST/Pages/Opener.aspx";
inline constexpr const char* kTestModal = "UcTestSearchModalPage";
inline constexpr const char* kModalDir = "/Modules/RECEIPT/Pages/Modal/";
inline constexpr const char* kReceiptDefaultPage = "/Modules/RECEIPT/Pages/ReceiptDefault.aspx";
inline constexpr const char* kReceiptFormPage =
    "/Modules/RECEIPT/Pages/Receipt/ReceiptPageNew.aspx";
inline constexpr const char* kReceiptDetailPage =
    "/Modules/RECEIPT/Pages/Receipt/ReceiptDetailPage.aspx";
// On any host: the created documents (documentsJSON).
inline constexpr const char* kDocumentsPath = "/__standin/documents";

inline constexpr const char* kItsBridgePage = "/Modules/RECEIPT/Pages/MedicineDefault.aspx";
inline constexpr const char* kItsStockPage = "/Pages/StockSearch.aspx";  // on the İTS host
inline constexpr const char* kAtsStockPage =
    "/Modules/RECEIPT/Pages/ATS/VaccineStock/VaccineStockSearch.aspx";
inline constexpr const char* kAtsApprovalPage =
    "/Modules/RECEIPT/Pages/ATS/VaccineOrderApprovalForClinic.aspx";

inline constexpr const char* kAtsModulePage = "/Modules/RECEIPT/Pages/VaccineDefault.aspx";
inline constexpr const char* kAtsFormPage =
    "/Modules/RECEIPT/Pages/ATS/VaccineReceipt/VaccineReceiptPage.aspx";
inline constexpr const char* kAtsDetailPage =
    "/Modules/RECEIPT/Pages/ATS/VaccineReceipt/VaccineReceiptDetailPage.aspx";
inline constexpr const char* kAtsStockModal = "UcVaccineStockSearchModalPage";

}  // namespace korvane::standins::ministry
