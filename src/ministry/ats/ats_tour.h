// The vaccine tour: one queued vaccine record ("asi") entered on the
// ministry's ATS vaccine certificate form in an open, signed-in session —
// the animal, the application date and per vaccine a stock lot proved
// against the record, with its dose — then stopped before saving (dry),
// left to the veterinarian's save press (assisted) or saved by the agent
// (auto), and the certificate number read back. AtsSubmissionToTour is pure
// and thread-safe; AtsTour runs on the thread that owns the session.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ministry/ats/ats_waits.h"
#include "ministry/client/records.h"
#include "ministry/receipt/input.h"
#include "ministry/session.h"

namespace korvane::ministry {

// One vaccine of the certificate.
struct AtsVaccine {
  std::string Search;  // the ministry's product name
  std::string Takdim;  // presentation
  std::string Lot;
  std::string ExpiryDate;
  std::string Source;       // "butun": whole-box stock only
  std::string DosingType;   // "M" or "D"
  std::string Amount;       // dose text; blank stops the vaccine at its dose
  std::string Explanation;  // route text
  std::string DoseAnimal;   // the dose row's animal choice; blank = "Tümü"

  bool operator==(const AtsVaccine&) const = default;
};

// One vaccine certificate to enter.
struct AtsTourInput {
  std::string TreatmentDate;  // "2026-07-13" or "13.07.2026"; empty = the form's default
  std::string Species;        // required
  std::string ChipNo;         // wins over SystemTagID
  std::string SystemTagID;
  std::string OwnerTC;  // carried, never typed
  std::string OwnerName;
  std::string OwnerAddress;
  std::vector<AtsVaccine> Vaccines;
  TourMode Mode;  // "auto", "assisted", anything else is dry
  std::vector<WarningRule> WarningRules;
  std::vector<std::string> Acknowledged;
  // Save-intent marker: "armed" before the save press, "cleared" when no
  // certificate was created. Absent in command-line runs.
  std::function<base::Status(std::string_view state)> ArmSave;
  // Called with the certificate number as soon as it has been read, before
  // anything else happens; the caller makes it durable at once. A failure
  // is logged and the tour goes on. Absent in command-line runs.
  std::function<base::Status(const std::string& serial)> RecordSerial;
};

// The tour input for one "asi" submission. Mode, ArmSave, WarningRules,
// Acknowledged and RecordSerial stay empty for the caller. Never fails.
AtsTourInput AtsSubmissionToTour(const Submission& s);

// Enters the certificate. No error means the dry stop or a saved
// certificate whose number s.SerialNo() holds. Errors tested by identity:
// ErrSessionLost, ErrStepTimeout, ErrAtsOrderApprovalRequired,
// errWarningsNeedAck, errAwaitSaveTimeout, errSaveUnverified,
// errSerialUnreadable.
base::Status AtsTour(Session& s, const std::string& shotDir, const AtsTourInput& in,
                     const AtsWaits& waits = {});

}  // namespace korvane::ministry
