// The queue tour's outcome table: from how a form flow ended to the log
// line, the result the server gets, the console's last run and the
// follow-ups (vaccine hold, session belief, dry-run ledger). A pure
// function of its input, so that every row can be checked without a
// browser; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ministry/client/records.h"

namespace korvane::ministry {

// Result names of a QueueRun.
inline constexpr std::string_view RunOK = "ok";
inline constexpr std::string_view RunSkipped = "skipped";
inline constexpr std::string_view RunError = "error";
inline constexpr std::string_view RunPrecondition = "precondition";
inline constexpr std::string_view RunTimeout = "timeout";

// How the flow ended and what the session recorded.
struct FlowEnd {
  std::optional<base::Error> err;  // none: the flow reached its planned end
  std::string mode;                // "auto", "assisted" or "dry"
  std::string module;              // the submission's "ministry_module"
  std::string submissionID;
  std::string label;
  std::string serial;  // the session's serial number
  bool pastSaveLine = false;
  // The last save intent the server recorded for the submission was
  // "armed": the flow could not prove that no document exists.
  bool markArmed = false;
  std::vector<std::string> notes;
  std::vector<BlockedWarning> blocked;
};

// What the tour does about it.
struct Outcome {
  std::string logLine;
  std::optional<Result> report;  // the result to send, when the server gets one
  std::string runResult;         // the QueueRun's result and detail
  std::string detail;
  bool finish = false;            // through finishQueueRun: the id goes into the dry-run ledger
  bool holdVaccines = false;      // markAtsBlocked
  bool invalidateBelief = false;  // invalidateSessionBelief with the error
};

// "AŞI BELGESİ" for vaccine records, "REÇETE" otherwise, and the lower-case
// forms.
std::string documentWord(std::string_view module);
std::string documentWordLower(std::string_view module);

// "Kaydet'e basıldı, sonuç doğrulanamadı — … YENİDEN GÖNDERMEYİN. (<err>)":
// a save may have created a document that was not proven.
std::string unverifiedSaveText(std::string_view module, const std::string& err);

// The row of the table that matches, tested in the table's order.
Outcome tourOutcome(const FlowEnd& end);

}  // namespace korvane::ministry
