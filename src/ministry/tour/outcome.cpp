#include "ministry/tour/outcome.h"

#include <fmt/format.h>

#include "base/text.h"
#include "ministry/errors.h"
#include "ministry/receipt/input.h"
#include "ministry/tour/intervals.h"
#include "ministry/tour/precheck.h"

namespace korvane::ministry {

std::string documentWord(std::string_view module) {
  return module == ModuleVaccine ? "AŞI BELGESİ" : "REÇETE";
}

std::string documentWordLower(std::string_view module) {
  return module == ModuleVaccine ? "aşı belgesi" : "reçete";
}

namespace {

Result failedResult(const FlowEnd& end, const std::string& text) {
  return Result{.SubmissionID = end.submissionID,
                .Status = std::string(StatusFailed),
                .Error = text,
                .AgentNotes = end.notes};
}

// A document that has its serial number exists at the ministry whatever
// happened after the number was read: it is reported as created, the error
// kept in the notes, so that the server never offers the submission again.
Outcome created(const FlowEnd& end) {
  Outcome o;
  o.logLine = fmt::format("[ministry] ✅ {} KESİLDİ ({}) — No: {}", documentWord(end.module),
                          end.label, end.serial);
  Result r{.SubmissionID = end.submissionID,
           .Status = std::string(StatusSent),
           .ReceiptSeriNo = end.serial,
           .AgentNotes = end.notes};
  if (end.err) r.AgentNotes.push_back(end.err->message());
  o.report = std::move(r);
  o.runResult = RunOK;
  o.detail = documentWordLower(end.module) + " kesildi · no " + end.serial;
  return o;
}

}  // namespace

std::string unverifiedSaveText(std::string_view module, const std::string& err) {
  return "Kaydet'e basıldı, sonuç doğrulanamadı — " + documentWordLower(module) +
         "nin kesilip kesilmediğini bakanlıktan kontrol edin, YENİDEN GÖNDERMEYİN. (" + err + ")";
}

namespace {

// Whether the flow ended where a document may exist without its number
// being known, so that the report must forbid a resubmission: a save whose
// request went without a result, a time-out after the save line, and every
// other error after it while the server's mark stayed armed. Left to their
// own rows: a detail page without a number (its text forbids a resend
// already) and the veterinarian's wait in which the form sent nothing.
bool unverifiedSave(const FlowEnd& end, const base::Error& err) {
  if (err.is(errSaveUnverified)) return true;
  if (err.is(ErrStepTimeout) && end.pastSaveLine) return true;
  if (err.is(errAwaitSaveTimeout)) return end.mode == TourAuto && end.markArmed;
  if (err.is(errSerialUnreadable)) return false;
  return end.pastSaveLine && end.markArmed;
}

}  // namespace

Outcome tourOutcome(const FlowEnd& end) {
  const bool saving = end.mode != TourDry;
  if (saving && !end.serial.empty()) return created(end);

  Outcome o;
  if (!end.err && !saving) {
    o.logLine = fmt::format("[ministry] ✅ kuyruk turu tamam — form KAYDET'e hazır (basılmadı): {}",
                            end.label);
    o.runResult = RunOK;
    o.detail = "form dolduruldu, KAYDET'e basılmadı";
    o.finish = true;
    return o;
  }

  // A saving flow that ends without a number cannot be reported as sent:
  // the document may exist, and only its number proves it.
  const base::Error err = end.err ? *end.err : errSerialUnreadable;
  const std::string text = err.message();
  o.detail = text;
  auto reportIfSaving = [&] {
    if (saving) o.report = failedResult(end, text);
  };

  if (unverifiedSave(end, err)) {
    if (err.is(ErrStepTimeout) || err.is(errAwaitSaveTimeout)) {
      o.logLine = fmt::format("[ministry] ⛔ kuyruk turu: KAYDET SONRASI zaman aşımı — {}", text);
    } else {
      o.logLine =
          fmt::format("[ministry] ⛔ kuyruk turu: KAYDET SONRASI sonuç doğrulanamadı — {}", text);
    }
    o.detail = unverifiedSaveText(end.module, text);
    if (saving) o.report = failedResult(end, o.detail);
    o.runResult = RunError;
    o.holdVaccines = err.is(ErrAtsOrderApprovalRequired);
    o.invalidateBelief = err.is(ErrSessionLost);
    return o;
  }

  if (err.is(ErrAtsOrderApprovalRequired)) {
    o.holdVaccines = true;
    o.logLine = fmt::format("[ministry] ⛔ {}: {} (aşı kuyruğu {} bekletiliyor)", end.label, text,
                            base::durationText(atsBlockedCooldown));
    reportIfSaving();
    o.runResult = RunPrecondition;
  } else if (err.is(errWarningsNeedAck)) {
    o.logLine = fmt::format("[ministry] ⏸ {}: {} uyarı hekim onayı bekliyor", end.label,
                            end.blocked.size());
    reportIfSaving();
    if (o.report) o.report->BlockedWarnings = end.blocked;
    o.runResult = RunError;
  } else if (err.is(errSerialUnreadable)) {
    o.logLine = fmt::format("[ministry] ⛔ {}: {}", end.label, text);
    reportIfSaving();
    o.runResult = RunError;
  } else if (err.is(errAwaitSaveTimeout)) {
    o.logLine = fmt::format("[ministry] ⛔ {}: {}", end.label, text);
    reportIfSaving();
    o.runResult = RunTimeout;
  } else if (err.is(ErrSessionLost)) {
    o.logLine = fmt::format("[ministry] ⛔ kuyruk turu: oturum kaybı — {}", text);
    o.invalidateBelief = true;
    o.runResult = RunPrecondition;
  } else if (err.is(ErrStepTimeout)) {
    o.logLine = fmt::format("[ministry] ⛔ kuyruk turu: zaman aşımı — {}", text);
    o.runResult = RunTimeout;
  } else {
    o.logLine = fmt::format("[ministry] ⛔ kuyruk turu: iş hatası — {}", text);
    reportIfSaving();
    o.runResult = RunError;
    o.finish = true;
  }
  return o;
}

}  // namespace korvane::ministry
