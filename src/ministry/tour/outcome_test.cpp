#include "ministry/tour/outcome.h"

#include <gtest/gtest.h>

#include "ministry/errors.h"

namespace korvane::ministry {
namespace {

base::Error wrapped(const base::Error& e) {
  return base::Error::Wrap("adım: ", e);
}

FlowEnd endWith(std::optional<base::Error> err, std::string mode = "auto",
                std::string module = "ilac") {
  FlowEnd e;
  e.err = std::move(err);
  e.mode = std::move(mode);
  e.module = std::move(module);
  e.submissionID = "s-1";
  e.label = "L";
  e.notes = {"not 1"};
  return e;
}

TEST(TourOutcome, TableRowsInOrder) {
  const base::Error other("bir şey bozuldu");
  struct Case {
    const char* name;
    FlowEnd end;
    std::string log;
    std::string status;  // "" = no server result
    std::string runResult;
    std::string detail;  // "=err" for the error's text
    bool finish = false;
    bool hold = false;
    bool invalidate = false;
  };
  FlowEnd autoOK = endWith(std::nullopt);
  autoOK.serial = "R-77";
  FlowEnd vaccineOK = endWith(std::nullopt, "assisted", "asi");
  vaccineOK.serial = "A-1";
  FlowEnd afterSave = endWith(wrapped(ErrStepTimeout));
  afterSave.pastSaveLine = true;
  FlowEnd vaccineAfterSave = endWith(wrapped(ErrStepTimeout), "auto", "asi");
  vaccineAfterSave.pastSaveLine = true;
  FlowEnd lostAfterSave = endWith(wrapped(ErrSessionLost));
  lostAfterSave.pastSaveLine = true;
  FlowEnd autoWaitArmed = endWith(wrapped(errAwaitSaveTimeout));
  autoWaitArmed.markArmed = true;
  FlowEnd assistedWaitArmed = endWith(wrapped(errAwaitSaveTimeout), "assisted");
  assistedWaitArmed.markArmed = true;
  // An error after the serial number was read: the document exists.
  FlowEnd lateError = endWith(other);
  lateError.serial = "R-78";

  const std::vector<Case> cases = {
      {"auto success", autoOK, "[ministry] ✅ REÇETE KESİLDİ (L) — No: R-77", "gonderildi", "ok",
       "reçete kesildi · no R-77"},
      {"assisted vaccine success", vaccineOK, "[ministry] ✅ AŞI BELGESİ KESİLDİ (L) — No: A-1",
       "gonderildi", "ok", "aşı belgesi kesildi · no A-1"},
      {"dry success", endWith(std::nullopt, "dry"),
       "[ministry] ✅ kuyruk turu tamam — form KAYDET'e hazır (basılmadı): L", "", "ok",
       "form dolduruldu, KAYDET'e basılmadı", true},
      {"approval required", endWith(wrapped(ErrAtsOrderApprovalRequired), "auto", "asi"),
       "[ministry] ⛔ L: adım: " + ErrAtsOrderApprovalRequired.message() +
           " (aşı kuyruğu 10m0s bekletiliyor)",
       "hata", "precondition", "=err", false, true},
      {"approval required, dry", endWith(wrapped(ErrAtsOrderApprovalRequired), "dry", "asi"),
       "[ministry] ⛔ L: adım: " + ErrAtsOrderApprovalRequired.message() +
           " (aşı kuyruğu 10m0s bekletiliyor)",
       "", "precondition", "=err", false, true},
      {"warnings", endWith(wrapped(errWarningsNeedAck)),
       "[ministry] ⏸ L: 0 uyarı hekim onayı bekliyor", "hata", "error", "=err"},
      {"serial unreadable", endWith(wrapped(errSerialUnreadable)),
       "[ministry] ⛔ L: adım: " + errSerialUnreadable.message(), "hata", "error", "=err"},
      {"save wait", endWith(wrapped(errAwaitSaveTimeout), "assisted"),
       "[ministry] ⛔ L: adım: " + errAwaitSaveTimeout.message(), "hata", "timeout", "=err"},
      {"assisted save wait, the mark left for the open form", assistedWaitArmed,
       "[ministry] ⛔ L: adım: " + errAwaitSaveTimeout.message(), "hata", "timeout", "=err"},
      {"auto save wait, the mark cleared", endWith(wrapped(errAwaitSaveTimeout)),
       "[ministry] ⛔ L: adım: " + errAwaitSaveTimeout.message(), "hata", "timeout", "=err"},
      {"auto save wait, the mark kept: a document may exist", autoWaitArmed,
       "[ministry] ⛔ kuyruk turu: KAYDET SONRASI zaman aşımı — adım: " +
           errAwaitSaveTimeout.message(),
       "hata", "error",
       "Kaydet'e basıldı, sonuç doğrulanamadı — reçetenin kesilip kesilmediğini bakanlıktan "
       "kontrol edin, YENİDEN GÖNDERMEYİN. (adım: " +
           errAwaitSaveTimeout.message() + ")"},
      {"session lost", endWith(wrapped(ErrSessionLost)),
       "[ministry] ⛔ kuyruk turu: oturum kaybı — adım: " + ErrSessionLost.message(), "",
       "precondition", "=err", false, false, true},
      {"session lost after the save line", lostAfterSave,
       "[ministry] ⛔ kuyruk turu: oturum kaybı — adım: " + ErrSessionLost.message(), "",
       "precondition", "=err", false, false, true},
      {"time-out after the save line", afterSave,
       "[ministry] ⛔ kuyruk turu: KAYDET SONRASI zaman aşımı — adım: " + ErrStepTimeout.message(),
       "hata", "error",
       "Kaydet'e basıldı, sonuç doğrulanamadı — reçetenin kesilip kesilmediğini bakanlıktan "
       "kontrol edin, YENİDEN GÖNDERMEYİN. (adım: " +
           ErrStepTimeout.message() + ")"},
      {"vaccine time-out after the save line", vaccineAfterSave,
       "[ministry] ⛔ kuyruk turu: KAYDET SONRASI zaman aşımı — adım: " + ErrStepTimeout.message(),
       "hata", "error",
       "Kaydet'e basıldı, sonuç doğrulanamadı — aşı belgesinin kesilip kesilmediğini bakanlıktan "
       "kontrol edin, YENİDEN GÖNDERMEYİN. (adım: " +
           ErrStepTimeout.message() + ")"},
      {"time-out before the save line", endWith(wrapped(ErrStepTimeout)),
       "[ministry] ⛔ kuyruk turu: zaman aşımı — adım: " + ErrStepTimeout.message(), "", "timeout",
       "=err"},
      {"other error", endWith(other), "[ministry] ⛔ kuyruk turu: iş hatası — bir şey bozuldu",
       "hata", "error", "=err", true},
      {"other error, dry", endWith(other, "dry"),
       "[ministry] ⛔ kuyruk turu: iş hatası — bir şey bozuldu", "", "error", "=err", true},
      {"error after the serial was read", lateError, "[ministry] ✅ REÇETE KESİLDİ (L) — No: R-78",
       "gonderildi", "ok", "reçete kesildi · no R-78"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = tourOutcome(c.end);
    EXPECT_EQ(o.logLine, c.log);
    EXPECT_EQ(o.runResult, c.runResult);
    const std::string detail = c.detail == "=err" ? c.end.err->message() : c.detail;
    EXPECT_EQ(o.detail, detail);
    EXPECT_EQ(o.finish, c.finish);
    EXPECT_EQ(o.holdVaccines, c.hold);
    EXPECT_EQ(o.invalidateBelief, c.invalidate);
    if (c.status.empty()) {
      EXPECT_FALSE(o.report.has_value());
      continue;
    }
    ASSERT_TRUE(o.report.has_value());
    EXPECT_EQ(o.report->SubmissionID, "s-1");
    EXPECT_EQ(o.report->Status, c.status);
    if (c.status == "gonderildi") {
      EXPECT_EQ(o.report->ReceiptSeriNo, c.end.serial);
      EXPECT_EQ(o.report->Error, "");
    } else {
      EXPECT_EQ(o.report->ReceiptSeriNo, "");
      EXPECT_EQ(o.report->Error, detail);
    }
    EXPECT_EQ(o.report->AgentNotes.front(), "not 1");
  }
}

// After the save line with the server's mark armed and no number read, a
// document may exist: whatever the error, the report forbids a resend and
// the id stays out of the dry-run ledger. A saving flow that ends without
// error but without a number is a document whose number was not read.
TEST(TourOutcome, NoNumberPastTheArmedSaveLineNeverInvitesAResend) {
  const base::Error clickFailed = base::Error::Wrap(
      "KAYDET tıklanamadı: ", base::Error("Runtime.evaluate: Execution context was destroyed"));
  struct Case {
    const char* name;
    std::optional<base::Error> err;
    std::string mode, module;
    bool pastSaveLine, markArmed;
    std::string log;  // "" when the row is not the unverified save
    bool invalidate = false;
  };
  const std::string unverifiedLog =
      "[ministry] ⛔ kuyruk turu: KAYDET SONRASI sonuç doğrulanamadı — ";
  const Case cases[] = {
      {"click script failed after the press, prescription", clickFailed, "auto", "ilac", true, true,
       unverifiedLog + clickFailed.message()},
      {"click script failed after the press, vaccine", clickFailed, "auto", "asi", true, true,
       unverifiedLog + clickFailed.message()},
      {"session lost during the veterinarian's wait", wrapped(ErrSessionLost), "assisted", "ilac",
       true, true, unverifiedLog + "adım: " + ErrSessionLost.message(), true},
      {"any error in the vaccine's assisted wait", base::Error("sayfa kapandı"), "assisted", "asi",
       true, true, unverifiedLog + "sayfa kapandı"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowEnd e = endWith(c.err, c.mode, c.module);
    e.pastSaveLine = c.pastSaveLine;
    e.markArmed = c.markArmed;
    Outcome o = tourOutcome(e);
    const std::string text = c.err->message();
    EXPECT_EQ(o.logLine, c.log);
    EXPECT_EQ(o.runResult, "error");
    EXPECT_EQ(o.detail, "Kaydet'e basıldı, sonuç doğrulanamadı — " + documentWordLower(c.module) +
                            "nin kesilip kesilmediğini bakanlıktan kontrol edin, YENİDEN "
                            "GÖNDERMEYİN. (" +
                            text + ")");
    EXPECT_FALSE(o.finish);
    EXPECT_EQ(o.invalidateBelief, c.invalidate);
    EXPECT_TRUE(o.report.has_value());
    if (!o.report) continue;
    EXPECT_EQ(o.report->Status, "hata");
    EXPECT_EQ(o.report->Error, o.detail);
    EXPECT_EQ(o.report->ReceiptSeriNo, "");
  }

  // Without an armed mark (never armed, or cleared on proof) the plain rows hold.
  FlowEnd cleared = endWith(clickFailed);
  cleared.pastSaveLine = true;
  EXPECT_EQ(tourOutcome(cleared).logLine,
            "[ministry] ⛔ kuyruk turu: iş hatası — " + clickFailed.message());

  for (const char* mode : {"auto", "assisted"}) {
    for (const char* module : {"ilac", "asi"}) {
      SCOPED_TRACE(std::string(mode) + " " + module + " without a number");
      FlowEnd e = endWith(std::nullopt, mode, module);
      e.pastSaveLine = true;
      e.markArmed = true;
      Outcome o = tourOutcome(e);
      EXPECT_EQ(o.logLine, "[ministry] ⛔ L: " + errSerialUnreadable.message());
      EXPECT_EQ(o.runResult, "error");
      EXPECT_EQ(o.detail, errSerialUnreadable.message());
      EXPECT_FALSE(o.finish);
      EXPECT_TRUE(o.report.has_value());
      if (!o.report) continue;
      EXPECT_EQ(o.report->Status, "hata");
      EXPECT_EQ(o.report->Error, errSerialUnreadable.message());
    }
  }
}

// A save whose request went without a result is unverified whatever the
// mark's state.
TEST(TourOutcome, SaveWithoutAResultIsUnverified) {
  FlowEnd e =
      endWith(base::Error::WithCause(errSaveUnverified.message() + " (x)", errSaveUnverified),
              "assisted", "asi");
  e.pastSaveLine = true;
  Outcome o = tourOutcome(e);
  EXPECT_EQ(o.runResult, "error");
  EXPECT_TRUE(o.detail.starts_with("Kaydet'e basıldı, sonuç doğrulanamadı — aşı belgesinin"));
  ASSERT_TRUE(o.report.has_value());
  EXPECT_EQ(o.report->Error, o.detail);
  EXPECT_FALSE(o.finish);
}

TEST(TourOutcome, ErrorAfterTheSerialKeepsItInTheNotes) {
  FlowEnd e = endWith(base::Error("tarih farklı"));
  e.serial = "R-1";
  Outcome o = tourOutcome(e);
  ASSERT_TRUE(o.report.has_value());
  EXPECT_EQ(o.report->AgentNotes, (std::vector<std::string>{"not 1", "tarih farklı"}));
}

TEST(TourOutcome, BlockedWarningsTravelWithTheResult) {
  FlowEnd e = endWith(wrapped(errWarningsNeedAck));
  e.blocked = {{"W1", "Uyarı bir"}, {"uyarı iki", "Uyarı  iki"}};
  Outcome o = tourOutcome(e);
  EXPECT_EQ(o.logLine, "[ministry] ⏸ L: 2 uyarı hekim onayı bekliyor");
  ASSERT_TRUE(o.report.has_value());
  EXPECT_EQ(o.report->BlockedWarnings, e.blocked);
}

}  // namespace
}  // namespace korvane::ministry
