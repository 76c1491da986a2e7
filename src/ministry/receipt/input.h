// The prescription input model: DryRunInput is the one record the e-Reçete
// form flow is driven by (everything typed, picked or verified on the form
// comes from it), with its drug lines, diagnoses and run mode, and the
// bridge that builds it from a queued server submission. Plain records and
// pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ministry/client/records.h"

namespace korvane::ministry {

// How a form run ends: "auto" (the agent presses save), "assisted" (the
// veterinarian presses save, the agent waits); any other value is a dry run
// that stops before saving. Compared case-sensitively.
using TourMode = std::string;
inline constexpr std::string_view TourAuto = "auto";
inline constexpr std::string_view TourAssisted = "assisted";
inline constexpr std::string_view TourDry = "dry";

// One diagnosis to tick in the ministry's disease tree; at least one of the
// two is set.
struct DiagnosisPick {
  std::string Path;       // "A > B > leaf", or a bare leaf name
  std::string NodeValue;  // the tree node's value; when set it decides the node

  bool operator==(const DiagnosisPick&) const = default;
};

// One drug line. Empty fields take their defaults when the step that uses
// them runs.
struct DryRunDrug {
  std::string Search;      // stock search text; required
  std::string Type;        // "box" or (anything else) partial
  std::string Qty;         // boxes or amount; default "1"
  std::string Source;      // "" automatic, "acik" open stock, "butun" whole stock
  std::string DoseQty;     // application dose; empty = no dose entered
  std::string DoseExpl;    // route explanation
  std::string DayPer;      // every how many days; default "1"
  std::string Freq;        // applications per day; default "1"
  std::string SpanType;    // "sayi" = number of applications, else duration
  std::string Span;        // the duration in days or the count
  std::string DoseAnimal;  // "Tümü" or one animal's tag/chip item

  bool operator==(const DryRunDrug&) const = default;
};

// One prescription to enter on the ministry's form.
struct DryRunInput {
  std::string TreatmentDate;  // "2026-07-13" or "13.07.2026"; empty = the form's default
  std::string Species;        // as the ministry names it; empty = "Köpek"
  std::string ChipNo;         // wins over SystemTagID
  std::string SystemTagID;
  std::string OwnerTC;  // carried through, only inspected on the form
  std::string OwnerName;
  std::string OwnerAddress;
  std::vector<DiagnosisPick> Diagnoses;
  std::vector<DryRunDrug> Drugs;  // position from 1 is the drug's number
  std::vector<WarningRule> WarningRules;
  std::vector<std::string> Acknowledged;
  // Save-intent marker: "armed" before the save press, "cleared" when no
  // document was created. Absent in command-line runs.
  std::function<base::Status(std::string_view state)> ArmSave;
  // Called with the serial number as soon as it has been read from the
  // receipt detail page, before anything else happens; the tour makes it
  // durable at once. Absent in command-line runs. A failure is logged and
  // the flow goes on (the number stays in the session).
  std::function<base::Status(const std::string& serial)> RecordSerial;
  TourMode Mode;
};

// The default of DryRunDrug::DoseAnimal.
inline constexpr std::string_view AllAnimals = "Tümü";

// The form input for one server submission. Mode, ArmSave, WarningRules and
// Acknowledged stay empty for the caller to fill. Never fails.
DryRunInput SubmissionToDryRun(const Submission& s);

// True for cats and dogs: the species, trimmed and lower-cased, is "kedi",
// "kopek" or "köpek".
bool EligibleSpecies(std::string_view species);

// The shortest plain decimal text that reads back to the same value, point
// as separator, never in exponent form; "" when absent.
std::string fmtDec(std::optional<double> v);

// The converters of SubmissionToDryRun.
std::string strDeref(const std::optional<std::string>& s);
// "box" when the stock type is "kutu" in any case (not trimmed), else "partial".
std::string stockTypeToDry(std::string_view stockType);
// The decimal text of n when it is greater than 0, else "".
std::string itoaOrEmpty(int64_t n);
// "sayi" when the span type is "uygulama_sayisi" in any case, else "sure".
std::string spanTipiToDry(std::string_view sureTipi);

}  // namespace korvane::ministry
