// Wire records of the clinic server's ministry API: the status exchange, the
// queued submissions with their drug lines, diagnoses and warning rules, the
// outcome of one submission, and the ATS stock export the agent uploads.
// Plain records; field comments give the JSON keys and omission rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ministry/client/warning_records.h"

namespace korvane::ministry {

// Agent -> server on every status exchange.
struct StatusReport {
  std::string SessionState;      // "session_state", omitted when empty
  bool OpenHandled = false;      // "open_handled", omitted when false
  bool StockHandled = false;     // "stock_handled", omitted when false
  bool AtsStockHandled = false;  // "ats_stock_handled", omitted when false
};

// Server -> agent: what is wanted next.
struct StatusReply {
  bool OK = false;                 // "ok" (not used)
  bool OpenRequested = false;      // "open_requested"
  int64_t Queued = 0;              // "queued"
  int64_t PollSeconds = 0;         // "poll_seconds"
  bool StockSyncDue = false;       // "stock_sync_due"
  bool StockRequested = false;     // "stock_requested"
  bool AtsStockSyncDue = false;    // "ats_stock_sync_due"
  bool AtsStockRequested = false;  // "ats_stock_requested"
};

struct Diagnosis {
  std::string ID;                        // "id"
  std::string Name;                      // "name", used when Path is empty
  std::string Path;                      // "path"
  std::optional<std::string> NodeValue;  // "node_value", may be null
};

// One drug line, or one vaccine of an "asi" record.
struct Item {
  std::string MinistryName;            // "ministry_name"
  std::string MinistryTakdim;          // "ministry_takdim"
  std::string StockType;               // "stock_type": "kutu" = whole boxes
  std::optional<double> Amount;        // "amount", may be null
  std::string Source;                  // "source"
  std::string Explanation;             // "explanation"
  bool DozajGerekli = false;           // "dozaj_gerekli"
  std::optional<double> UygulamaDozu;  // "uygulama_dozu", may be null
  std::string DozuBirim;               // "dozu_birim"
  int64_t KacGundeBir = 0;             // "kac_gunde_bir"
  int64_t UygulamaSikligi = 0;         // "uygulama_sikligi"
  std::string SureTipi;                // "sure_tipi"
  std::optional<int64_t> SureDegeri;   // "sure_degeri", may be null
  std::string DosingType;              // "dosing_type"
  std::string LotNumber;               // "lot_number"
  std::string ExpiryDate;              // "expiry_date"
};

// One queued prescription ("ilac") or vaccine record ("asi").
struct Submission {
  std::string ID;                                 // "id"
  std::string MinistryModule;                     // "ministry_module"
  std::string TreatmentDate;                      // "treatment_date"
  std::optional<std::string> Species;             // "species", may be null
  std::string AnimalLookupType;                   // "animal_lookup_type"
  std::string AnimalLookupValue;                  // "animal_lookup_value"
  std::optional<std::string> OwnerNationalID;     // "owner_national_id", may be null
  std::string OwnerName;                          // "owner_name"
  std::string OwnerAddress;                       // "owner_address"
  std::vector<std::string> AcknowledgedWarnings;  // "acknowledged_warnings"
  std::vector<Diagnosis> Diagnoses;               // "diagnoses"
  std::vector<Item> Items;                        // "items"
  // Not part of the submission's JSON: the "warning_rules" of the reply
  // that carried it.
  std::vector<WarningRule> WarningRules;
};

// Result statuses.
inline constexpr std::string_view StatusSent = "gonderildi";  // document created
inline constexpr std::string_view StatusFailed = "hata";      // not created or uncertain

// Agent -> server: the outcome of one submission.
struct Result {
  std::string SubmissionID;                     // "submission_id"
  std::string Status;                           // "status": StatusSent or StatusFailed
  std::string ReceiptSeriNo;                    // "receipt_seri_no", omitted when empty
  std::string ReceiptSifresi;                   // "receipt_sifresi", omitted when empty
  std::string Error;                            // "error", omitted when empty
  std::vector<std::string> AgentNotes;          // "agent_notes", omitted when empty
  std::vector<BlockedWarning> BlockedWarnings;  // "blocked_warnings", omitted when empty

  bool operator==(const Result&) const = default;
};

// Save-intent states.
inline constexpr std::string_view SaveArmed = "armed";
inline constexpr std::string_view SaveCleared = "cleared";

// The server's reply to a stock upload.
struct StockReply {
  bool OK = false;             // "ok"
  std::string Error;           // "error"
  std::string Status;          // "status"
  int64_t RowCount = 0;        // "rowCount"
  int64_t MergedRowCount = 0;  // "mergedRowCount"
  int64_t Matched = 0;         // "matched"
};

// The ATS vaccine stock lists as read from the ministry's page.
struct AtsStockExport {
  std::string Box;        // whole-box list export file, may be empty
  std::string Unit;       // partial-unit list export file, may be empty
  bool BoxEmpty = false;  // the search proved the list empty
  bool UnitEmpty = false;
  int64_t BoxTotal = -1;  // the grid's row total; -1 when unreadable
  int64_t UnitTotal = -1;
  bool FiltersEmpty = false;  // no filter of the page was filled
  std::string Note;           // reasons for anything missing, "; " between
};

}  // namespace korvane::ministry
