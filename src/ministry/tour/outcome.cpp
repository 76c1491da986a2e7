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

Outcome tourOutcome(const FlowEnd& end) {
  const bool saving = end.mode != TourDry;
  if (saving && !end.serial.empty()) return created(end);

  Outcome o;
  if (!end.err) {
    if (saving) return created(end);
    o.logLine = fmt::format("[ministry] ✅ kuyruk turu tamam — form KAYDET'e hazır (basılmadı): {}",
                            end.label);
    o.runResult = RunOK;
    o.detail = "form dolduruldu, KAYDET'e basılmadı";
    o.finish = true;
    return o;
  }

  const base::Error& err = *end.err;
  const std::string text = err.message();
  o.detail = text;
  auto reportIfSaving = [&] {
    if (saving) o.report = failedResult(end, text);
  };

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
  } else if (err.is(errAwaitSaveTimeout) && end.mode == TourAuto && end.markArmed) {
    // The agent pressed save and the mark stayed: a document may exist
    // (its answer may still be on its way), so the text must not invite a
    // resubmission.
    o.logLine = fmt::format("[ministry] ⛔ kuyruk turu: KAYDET SONRASI zaman aşımı — {}", text);
    o.detail = unverifiedSaveText(end.module, text);
    o.report = failedResult(end, o.detail);
    o.runResult = RunError;
  } else if (err.is(errAwaitSaveTimeout)) {
    o.logLine = fmt::format("[ministry] ⛔ {}: {}", end.label, text);
    reportIfSaving();
    o.runResult = RunTimeout;
  } else if (err.is(ErrSessionLost)) {
    o.logLine = fmt::format("[ministry] ⛔ kuyruk turu: oturum kaybı — {}", text);
    o.invalidateBelief = true;
    o.runResult = RunPrecondition;
  } else if (err.is(ErrStepTimeout) && end.pastSaveLine) {
    o.logLine = fmt::format("[ministry] ⛔ kuyruk turu: KAYDET SONRASI zaman aşımı — {}", text);
    o.detail = "Kaydet'e basıldı, sonuç doğrulanamadı — " + documentWordLower(end.module) +
               "nin kesilip kesilmediğini bakanlıktan kontrol edin, YENİDEN GÖNDERMEYİN. (" + text +
               ")";
    if (saving) o.report = failedResult(end, o.detail);
    o.runResult = RunError;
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
