// The save step against headless Chromium and the stand-in's save button,
// confirmation, detail page and document record: the mark on the server is
// armed before any press and cleared only when no document can exist, every
// created document's serial number reaches the tour, and no run creates two.
#include <gtest/gtest.h>

#include <memory>

#include "base/testing/log_capture.h"
#include "ministry/errors.h"
#include "ministry/receipt/flow_browser_fixture.h"
#include "ministry/receipt/save.h"
#include "ministry/values.h"

namespace korvane::ministry {
namespace {

using cdp::testing::kWait;
using cdp::testing::waitCtx;
using testing::appURL;
using testing::ReceiptFlowTest;
namespace standin = standins::ministry;

const std::string kChip = "900123456789012";
const base::Error kServerDown = base::Error::Sentinel("sunucu yanıt vermedi");

// What the tour's callbacks saw. ArmSave fails for the state in failOn,
// RecordSerial when recordFails; the recorder also keeps what the session
// held at the moment the serial came.
struct Callbacks {
  std::vector<std::string> states;
  std::string failOn;
  bool recordFails = false;
  std::vector<std::string> serials;
  std::vector<std::string> notesAtRecord;
  size_t logLinesAtRecord = 0;

  void attach(DryRunInput& in, Session& s, const base::testing::LogCapture& log) {
    in.ArmSave = [this](std::string_view state) -> base::Status {
      states.emplace_back(state);
      if (state == failOn) return base::fail(kServerDown);
      return base::ok();
    };
    in.RecordSerial = [this, &s, &log](const std::string& serial) -> base::Status {
      serials.push_back(serial);
      notesAtRecord = s.Notes();
      logLinesAtRecord = log.lines().size();
      if (recordFails) return base::fail(kServerDown);
      return base::ok();
    };
  }
};

class SaveFlowTest : public ReceiptFlowTest {
 protected:
  void SetUp() override {
    ReceiptFlowTest::SetUp();
    reset();
  }

  // A fresh start for one case of a table: the stand-in's scenario and the
  // session's tour record.
  void reset() {
    standin::Scenario sc;
    sc.postbackMs = 100;
    sc.searchMs = 100;
    server_->setScenario(sc);
    Session& s = session();
    s.Dialogs = DialogPolicy::None;
    s.setSaveArmed(false);
    s.seenNotifications.clear();
    s.warningRules.clear();
    s.acknowledged.clear();
    s.blocked.clear();
    s.saveRequests.reset();
    s.pastSaveLine = false;
    s.serialNo.clear();
    s.clearNotes();
    docsBefore_ = server_->documents().size();
  }

  // The documents the stand-in created during this test.
  std::vector<standin::CreatedDocument> newDocuments() const {
    auto all = server_->documents();
    return {all.begin() + static_cast<std::ptrdiff_t>(docsBefore_), all.end()};
  }

  // Short polls; the wait that must run out is `wait`, the others generous.
  static SaveWaits saveWaits(std::chrono::milliseconds wait) {
    SaveWaits w;
    w.autoSave = wait;
    w.assisted = wait;
    w.scanInterval = 500ms;
    w.settleGrace = 100ms;
    w.poll = 200ms;
    w.inFlight = 10s;
    return w;
  }

  // An empty prescription form, its save button ready.
  static void openForm() {
    go(appURL(standin::kReceiptFormPage) + "?type=1");
    waitScript(page(), "document.getElementById(" + cdp::jsString(saveButton()) + ") !== null");
  }

  static std::string saveButton() { return rxID(rxSaveButtonSuffix); }
  static bool saveClicked() { return eval(page(), "window.saveClicked === true") == true; }

  size_t docsBefore_ = 0;
};

// The whole form in auto mode: the agent presses save, the ministry's
// confirmation is accepted while the press is armed, and the serial number
// reaches the tour before anything else is done with the detail page.
TEST_F(SaveFlowTest, AutoModeSavesOnceAndHandsOnTheSerialFirst) {
  struct Case {
    const char* name;
    bool callbacks;  // false: a command-line run
    bool warning;    // a non-stopping warning stands: the ministry asks to confirm
    bool dateNextDay;
  };
  for (const Case& c : {Case{"tour, warning confirmed, later date noted", true, true, true},
                        Case{"command line without callbacks", false, false, false}}) {
    SCOPED_TRACE(c.name);
    reset();
    base::testing::LogCapture log;
    scenario([&](standin::ReceiptScenario& rx) {
      rx.save.extraWarning = c.warning ? "Bu ilaç için etkileşim uyarısı bulunmaktadır" : "";
      rx.save.dateNextDay = c.dateNextDay;
    });
    session().Dialogs = DialogPolicy::Whitelist;
    DryRunInput in;
    in.TreatmentDate = daysAgoISO(1);
    in.Species = "Köpek";
    in.ChipNo = kChip;
    in.Mode = std::string(TourAuto);
    in.WarningRules = {{"ETKILESIM", "etkileşim uyarısı", "warn"}};
    Callbacks cb;
    if (c.callbacks) cb.attach(in, session(), log);
    FlowWaits waits = quick().waits;
    waits.save = saveWaits(kWait);

    auto st = DryRun(session(), shotDir_, in, receiptFlowOptions(waits));
    ASSERT_TRUE(st) << st.error().message();

    auto docs = newDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].kind, "recete");
    EXPECT_EQ(docs[0].animal, kChip);
    EXPECT_EQ(docs[0].treatmentDate, normalizeMinistryDate(in.TreatmentDate)->screen);
    EXPECT_EQ(session().SerialNo(), docs[0].serial);
    EXPECT_TRUE(session().PastSaveLine());
    EXPECT_FALSE(session().SaveArmed());
    EXPECT_TRUE(log.has("[dryrun] 🤖 AUTO: KAYDET'e (Reçeteyi Onayla) AGENT basıyor…"));
    EXPECT_TRUE(log.has("[dryrun] ✅ REÇETE KESİLDİ — Seri No: " + docs[0].serial));
    EXPECT_EQ(hasNote("Uyarılara rağmen kaydet onayı verildi: "), c.warning);
    const std::string dateNote = "Detay sayfasındaki tedavi tarihi";
    EXPECT_EQ(hasNote(dateNote), c.dateNextDay);
    // The record as a separate process reads it from the stand-in.
    auto report = page().page.evaluate(
        waitCtx(),
        std::string("fetch(") + cdp::jsString(standin::kDocumentsPath) + ").then(r => r.json())",
        {.awaitPromise = true});
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_TRUE(report->is_array() && !report->empty());
    const auto& last = report->back();
    EXPECT_EQ(last.value("kind", ""), "recete");
    EXPECT_EQ(last.value("serial", ""), docs[0].serial);
    EXPECT_EQ(last.value("animal", ""), kChip);
    EXPECT_EQ(last.value("treatmentDate", ""), docs[0].treatmentDate);
    EXPECT_EQ(last.value("createdAt", "").size(), std::string("2026-07-13T09:41:05Z").size());
    if (!c.callbacks) continue;

    EXPECT_EQ(cb.states, (std::vector<std::string>{"armed"}));
    EXPECT_EQ(cb.serials, (std::vector<std::string>{docs[0].serial}));
    // When the tour got the number, neither the date check nor the final
    // line had happened yet.
    for (const auto& n : cb.notesAtRecord)
      EXPECT_EQ(n.find(dateNote), std::string::npos) << n;
    auto lines = log.lines();
    ASSERT_LE(cb.logLinesAtRecord, lines.size());
    for (size_t i = 0; i < cb.logLinesAtRecord; ++i)
      EXPECT_FALSE(lines[i].starts_with("[dryrun] ✅ REÇETE KESİLDİ")) << lines[i];
  }
}

// Before the save line nothing is pressed: a stopping warning leaves the
// mark alone, a mark the server did not record stops the press.
TEST_F(SaveFlowTest, AutoModeRefusesBeforeTheSaveLine) {
  struct Case {
    const char* name;
    bool blockedWarning;
    const char* failOn;
    std::vector<std::string> states;
    const base::Error* want;
  };
  for (const Case& c : {Case{"stopping warning", true, "", {}, &errWarningsNeedAck},
                        Case{"mark not recorded", false, "armed", {"armed"}, &kServerDown}}) {
    SCOPED_TRACE(c.name);
    reset();
    base::testing::LogCapture log;
    openForm();
    if (c.blockedWarning) session().noteWarning("Bu hayvana bugün reçete yazılmıştır");
    DryRunInput in;
    Callbacks cb;
    cb.failOn = c.failOn;
    cb.attach(in, session(), log);

    auto st = autoSave(session(), "", {}, in, saveWaits(kWait));
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(*c.want)) << st.error().message();
    EXPECT_EQ(cb.states, c.states);
    EXPECT_FALSE(saveClicked());
    EXPECT_FALSE(session().PastSaveLine());
    EXPECT_FALSE(session().SaveArmed());
    EXPECT_TRUE(newDocuments().empty());
    if (c.blockedWarning) {
      ASSERT_EQ(session().blocked.size(), 1u);
      EXPECT_TRUE(log.has("[dryrun] ⛔ AUTO: 1 uyarı onay bekliyor → KAYDET'e BASILMADI (" +
                          session().blocked[0].Key + ")"));
    } else {
      EXPECT_EQ(st.error().message(),
                "kaydet işareti yazılamadı → KAYDET'e BASILMADI (mükerrer belge riski): " +
                    kServerDown.message());
    }
  }
}

// No detail page within the wait: the mark is cleared only with the form
// on screen and no save request still on its way to the ministry.
TEST_F(SaveFlowTest, AutoModeTimeOutClearsTheMarkOnlyWhenNoDocumentCanExist) {
  const std::string kept =
      "[dryrun] ⚠️ kaydet işareti KORUNUYOR — belgenin oluşmadığı kanıtlanamadı (form "
      "kontrolü: ";
  struct Case {
    const char* name;
    std::function<void(standin::SaveScenario&)> scenario;
    const char* failOn;
    std::vector<std::string> states;
    std::string logPrefix;
    size_t documents;
    int postbackTimeoutMs = 0;  // the page gives up its partial postbacks after this
    std::string otherPage;      // a page open in another window meanwhile
  };
  const std::vector<Case> cases = {
      {"refused, form on screen",
       [](auto& s) { s.refusal = "Aynı hayvana bugün reçete yazılmıştır"; },
       "",
       {"armed", "cleared"},
       "[dryrun] ✓ kaydet işareti temizlendi — form ekranda, belge OLUŞMADI",
       0},
      {"refused, the server does not take the clearing",
       [](auto& s) { s.refusal = "Aynı hayvana bugün reçete yazılmıştır"; },
       "cleared",
       {"armed", "cleared"},
       "[dryrun] ⚠️ kaydet işareti temizlenemedi (iş doğrulama bekleyecek): " +
           kServerDown.message(),
       0},
      {"error page, form gone",
       [](auto& s) { s.errorPage = true; },
       "",
       {"armed"},
       kept + "\"0\", <nil>)",
       0},
      {"answer held back past the wait",
       [](auto& s) { s.answerMs = 60000; },
       "",
       {"armed"},
       kept + "\"\", kaydet isteği hâlâ yolda (1 istek bitmedi))",
       1},
      // The page keeps answering scripts and shows the form meanwhile.
      {"partial postback's answer held back past the wait",
       [](auto& s) {
         s.partial = true;
         s.answerMs = 60000;
       },
       "",
       {"armed"},
       kept + "\"\", kaydet isteği hâlâ yolda (1 istek bitmedi))",
       1},
      // An aborted post may have reached the ministry: it proves nothing.
      {"partial postback given up by the page while the ministry saves",
       [](auto& s) {
         s.partial = true;
         s.answerMs = 60000;
       },
       "",
       {"armed"},
       kept + "\"\", kaydet isteği yarıda kesildi (1 istek) — bakanlığa ulaşmış olabilir)",
       1,
       1000},
      // Another document's detail page is not this save's.
      {"refused while a vaccine certificate's detail page is open",
       [](auto& s) { s.refusal = "Aynı hayvana bugün reçete yazılmıştır"; },
       "",
       {"armed", "cleared"},
       "[dryrun] ✓ kaydet işareti temizlendi — form ekranda, belge OLUŞMADI",
       0,
       0,
       standin::kAtsDetailPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    base::testing::LogCapture log;
    scenario([&](standin::ReceiptScenario& rx) { c.scenario(rx.save); });
    standin::Scenario sc = server_->scenario();
    sc.postbackTimeoutMs = c.postbackTimeoutMs;
    server_->setScenario(sc);
    session().Dialogs = DialogPolicy::Whitelist;
    std::optional<cdp::Page> other;
    if (!c.otherPage.empty()) {
      auto opened = session().browser()->newPage(waitCtx(), appURL(c.otherPage));
      ASSERT_TRUE(opened) << opened.error().message();
      other = *opened;
    }
    openForm();
    DryRunInput in;
    Callbacks cb;
    cb.failOn = c.failOn;
    cb.attach(in, session(), log);

    auto st = autoSave(session(), "", {}, in, saveWaits(4s));
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(errAwaitSaveTimeout)) << st.error().message();
    EXPECT_TRUE(log.has("[dryrun] ⛔ AUTO: 4s içinde detay sayfasına geçilmedi (reçete OLUŞMADI)."));
    EXPECT_EQ(cb.states, c.states);
    EXPECT_EQ(log.starting(c.logPrefix).size(), 1u) << c.logPrefix;
    EXPECT_TRUE(session().PastSaveLine());
    EXPECT_FALSE(session().SaveArmed());
    EXPECT_TRUE(cb.serials.empty());
    EXPECT_EQ(newDocuments().size(), c.documents);
    if (other) (void)other->close(waitCtx());
  }
}

// A detail page that comes after the wait, while the save's answer was
// still on its way, is read: the document exists and its number is on
// screen.
TEST_F(SaveFlowTest, AutoModeReadsTheDetailPageThatCameAfterTheWait) {
  base::testing::LogCapture log;
  scenario([](standin::ReceiptScenario& rx) { rx.save.answerMs = 5000; });
  session().Dialogs = DialogPolicy::Whitelist;
  openForm();
  DryRunInput in;
  Callbacks cb;
  cb.attach(in, session(), log);
  SaveWaits w = saveWaits(3s);
  w.inFlight = kWait;

  auto st = autoSave(session(), "", {}, in, w);
  ASSERT_TRUE(st) << st.error().message();
  auto docs = newDocuments();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(session().SerialNo(), docs[0].serial);
  EXPECT_EQ(cb.serials, (std::vector<std::string>{docs[0].serial}));
  EXPECT_EQ(cb.states, (std::vector<std::string>{"armed"}));
  EXPECT_EQ(log.starting("[dryrun] ✓ kayıt algılandı — detay sayfasına geçildi").size(), 1u);
}

// Without a watch armed before a press the page's own state decides; without
// a callback nothing is marked at all.
TEST_F(SaveFlowTest, ClearingWithoutAWatchReadsTheFormAndNeedsACallback) {
  base::testing::LogCapture log;
  openForm();
  std::vector<std::string> states;
  ArmSaveFn arm = [&](std::string_view st) -> base::Status {
    states.emplace_back(st);
    return base::ok();
  };
  clearSaveIntentIfFormIntact(session(), nullptr, saveButton(), rxDetailPage, saveWaits(kWait));
  EXPECT_TRUE(log.containing("kaydet işareti").empty());
  clearSaveIntentIfFormIntact(session(), arm, rxID("btnYok"), rxDetailPage, saveWaits(kWait));
  EXPECT_TRUE(states.empty());
  clearSaveIntentIfFormIntact(session(), arm, saveButton(), rxDetailPage, saveWaits(kWait));
  EXPECT_EQ(states, (std::vector<std::string>{"cleared"}));
}

// Assisted mode: the veterinarian presses save in the page while the form's
// requests are watched. Without a press the wait ends and the mark stays
// armed (the open form can still be saved); a press whose answer comes after
// the wait is read; a press that brought no detail page is unverified.
TEST_F(SaveFlowTest, AssistedModeWatchesTheVeterinariansSave) {
  using standin::SaveScenario;
  struct Case {
    const char* name;
    int pressAfterMs;  // -1: never
    std::function<void(SaveScenario&)> scenario;
    const base::Error* want;  // nullptr: the serial is read
    size_t documents;
    std::string logPrefix;
    int postbackTimeoutMs = 0;
    std::chrono::milliseconds wait = 3s;
    std::chrono::milliseconds inFlight = kWait;  // for a save still on its way at the end
  };
  const std::string unverified = "[dryrun] ⛔ ASSISTED: KAYDET isteği gitmiş olabilir (";
  const std::vector<Case> cases = {
      {"pressed after a while", 1500, [](SaveScenario&) {}, nullptr, 1,
       "[dryrun] ✅ REÇETE KESİLDİ — Seri No: ", 0, kWait},
      {"never pressed", -1, [](SaveScenario&) {}, &errAwaitSaveTimeout, 0,
       "[dryrun] ⛔ ASSISTED: 3s içinde KAYDET'e basılmadı → tur sonlandırıldı (reçete "
       "OLUŞMADI)."},
      {"pressed, the detail page comes after the wait", 200,
       [](SaveScenario& s) { s.answerMs = 5000; }, nullptr, 1,
       "[dryrun] ✅ REÇETE KESİLDİ — Seri No: "},
      {"pressed, the answer held back past the last look", 200,
       [](SaveScenario& s) { s.answerMs = 60000; }, &errSaveUnverified, 1,
       unverified + "1 istek hâlâ yolda) ama detay sayfası gelmedi", 0, 3s, 1s},
      {"pressed, the page gives up the save's postback", 200,
       [](SaveScenario& s) {
         s.partial = true;
         s.answerMs = 60000;
       },
       &errSaveUnverified, 1, unverified + "1 istek yarıda kesildi) ama detay sayfası gelmedi",
       1000},
      {"pressed, the ministry refuses with the form on screen", 200,
       [](SaveScenario& s) { s.refusal = "Aynı hayvana bugün reçete yazılmıştır"; },
       &errSaveUnverified, 0, unverified + "formdan 1 istek gönderildi) ama detay sayfası gelmedi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    base::testing::LogCapture log;
    scenario([&](standin::ReceiptScenario& rx) { c.scenario(rx.save); });
    standin::Scenario sc = server_->scenario();
    sc.postbackTimeoutMs = c.postbackTimeoutMs;
    server_->setScenario(sc);
    openForm();
    if (c.pressAfterMs >= 0) {
      eval(page(), fmt::format("setTimeout(() => document.getElementById({}).click(), {}); true",
                               cdp::jsString(saveButton()), c.pressAfterMs));
    }
    DryRunInput in;
    Callbacks cb;
    cb.attach(in, session(), log);
    SaveWaits w = saveWaits(c.wait);
    w.inFlight = c.inFlight;

    auto st = awaitDoctorSave(session(), "", {}, in, w);
    EXPECT_EQ(cb.states, (std::vector<std::string>{"armed"}));
    EXPECT_TRUE(session().PastSaveLine());
    EXPECT_FALSE(session().SaveArmed());
    EXPECT_EQ(log.starting(c.logPrefix).size(), 1u) << c.logPrefix;
    auto docs = newDocuments();
    EXPECT_EQ(docs.size(), c.documents);
    if (c.want != nullptr) {
      EXPECT_FALSE(st);
      EXPECT_TRUE(!st && st.error().is(*c.want)) << (st ? "" : st.error().message());
      EXPECT_TRUE(session().SerialNo().empty());
      EXPECT_TRUE(cb.serials.empty());
      continue;
    }
    EXPECT_TRUE(st) << st.error().message();
    if (!st || docs.size() != 1) continue;
    EXPECT_EQ(session().SerialNo(), docs[0].serial);
    EXPECT_EQ(cb.serials, (std::vector<std::string>{docs[0].serial}));
  }
}

// The detail page without a readable number is a saved document whose
// number staff must take by hand; a tour that cannot store the number at
// once still gets it from the session.
TEST_F(SaveFlowTest, DetailPageSerialReadings) {
  using Serial = standin::SaveScenario::Serial;
  struct Case {
    const char* name;
    Serial serial;
    bool recordFails;
    std::string logPrefix;
    bool readable;
    bool partial = false;  // saved through a partial postback
  };
  for (const Case& c :
       {Case{"empty field", Serial::Empty, false,
             "[dryrun] ⚠ detay sayfasında seri no alanı boş/yok (\"\")", false},
        Case{"no field", Serial::Missing, false,
             "[dryrun] ⚠ detay sayfasında seri no alanı boş/yok (\"(alan yok)\")", false},
        Case{"the tour cannot store it", Serial::Shown, true, "[dryrun] ⚠ seri no (", true},
        Case{"saved through a partial postback", Serial::Shown, false,
             "[dryrun] ✅ REÇETE KESİLDİ — Seri No: ", true, true}}) {
    SCOPED_TRACE(c.name);
    reset();
    base::testing::LogCapture log;
    scenario([&](standin::ReceiptScenario& rx) {
      rx.save.serial = c.serial;
      rx.save.partial = c.partial;
    });
    session().Dialogs = DialogPolicy::Whitelist;
    openForm();
    DryRunInput in;
    Callbacks cb;
    cb.recordFails = c.recordFails;
    cb.attach(in, session(), log);

    auto st = autoSave(session(), "", {}, in, saveWaits(kWait));
    auto docs = newDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(log.starting(c.logPrefix).size(), 1u) << c.logPrefix;
    EXPECT_EQ(cb.states, (std::vector<std::string>{"armed"}));
    if (!c.readable) {
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().is(errSerialUnreadable)) << st.error().message();
      EXPECT_TRUE(session().SerialNo().empty());
      EXPECT_TRUE(cb.serials.empty());
      continue;
    }
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(session().SerialNo(), docs[0].serial);
    EXPECT_EQ(cb.serials, (std::vector<std::string>{docs[0].serial}));
  }
}

}  // namespace
}  // namespace korvane::ministry
