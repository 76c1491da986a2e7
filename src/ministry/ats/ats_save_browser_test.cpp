// The vaccine tour's save end against headless Chromium and the stand-in's
// certificate form: what is armed, pressed, cleared and read in the ways a
// save can go.
#include <gtest/gtest.h>

#include "ministry/ats/ats_browser_fixture.h"
#include "ministry/ats/ats_save.h"
#include "ministry/errors.h"

namespace korvane::ministry {
namespace {

using testing::AtsTourTest;
using testing::quickAtsWaits;
namespace standin = standins::ministry;

TEST_F(AtsTourTest, SaveOutcomes) {
  struct Case {
    const char* name;
    const char* mode;
    bool blocked = false;     // a ministry warning stops the save
    bool armFails = false;    // the server does not record the mark
    bool refused = false;     // the press leaves the form on screen
    bool serialShown = true;  // the detail page shows the number
    bool dateNextDay = false;
    int answerMs = 0;                    // the save's answer comes this late
    const base::Error* error = nullptr;  // by identity; nullptr: success
    std::string errorText;               // or by text
    std::vector<std::string> armed;
    bool pressed = true;
    size_t documents = 1;
    std::vector<std::string> lines;           // log lines that must be there once (by their start)
    int pressAfterMs = -1;                    // the veterinarian presses save after this (assisted)
    std::chrono::milliseconds inFlight = 2s;  // for a save still on its way at the end
  };
  const Case cases[] = {
      {.name = "a blocked warning: nothing armed or pressed",
       .mode = "auto",
       .blocked = true,
       .error = &errWarningsNeedAck,
       .pressed = false,
       .documents = 0,
       .lines = {"[ats] ⛔ AUTO: 1 uyarı onay bekliyor → KAYDET'e BASILMADI (K1)"}},
      {.name = "the mark is not recorded: nothing pressed",
       .mode = "auto",
       .armFails = true,
       .errorText = "kaydet işareti yazılamadı → KAYDET'e BASILMADI (mükerrer belge riski): "
                    "sunucu yok",
       .armed = {"armed"},
       .pressed = false,
       .documents = 0},
      {.name = "refused with the form on screen: the mark is cleared",
       .mode = "auto",
       .refused = true,
       .error = &errAwaitSaveTimeout,
       .armed = {"armed", "cleared"},
       .documents = 0,
       .lines = {"[ats] ⛔ AUTO: 3s içinde belge detay sayfasına geçilmedi (belge OLUŞMADI).",
                 "[ats] ✓ kaydet işareti temizlendi — form ekranda, belge OLUŞMADI"}},
      {.name = "a certificate whose page comes after the wait: its number is read",
       .mode = "auto",
       .answerMs = 5000,
       .armed = {"armed"},
       .lines = {"[ats] ✅ AŞI BELGESİ KESİLDİ — Belge No: "},
       .inFlight = cdp::testing::kWait},
      {.name = "a save answered after the wait: the mark stays",
       .mode = "auto",
       .answerMs = 60000,  // well past the wait and the in-flight look, also on a loaded machine
       .error = &errAwaitSaveTimeout,
       .armed = {"armed"}},
      {.name = "the veterinarian never presses: the mark stays",
       .mode = "assisted",
       .error = &errAwaitSaveTimeout,
       .armed = {"armed"},
       .pressed = false,
       .documents = 0,
       .lines = {"[ats] ⛔ ASSISTED: 3s içinde KAYDET'e basılmadı → tur sonlandırıldı (belge "
                 "OLUŞMADI)."}},
      {.name = "the veterinarian presses, the certificate page comes after the wait",
       .mode = "assisted",
       .answerMs = 5000,
       .armed = {"armed"},
       .lines = {"[ats] ✅ AŞI BELGESİ KESİLDİ — Belge No: "},
       .pressAfterMs = 200,
       .inFlight = cdp::testing::kWait},
      {.name = "the veterinarian presses, no answer by the last look: unverified",
       .mode = "assisted",
       .answerMs = 60000,
       .error = &errSaveUnverified,
       .armed = {"armed"},
       .lines = {"[ats] ⛔ ASSISTED: KAYDET isteği gitmiş olabilir (1 istek hâlâ yolda) ama detay "
                 "sayfası gelmedi → kaydet işareti KORUNUYOR, aşı belgesi bakanlıktan kontrol "
                 "edilmeli."},
       .pressAfterMs = 200},
      {.name = "a certificate without a readable number",
       .mode = "auto",
       .serialShown = false,
       .error = &errSerialUnreadable,
       .armed = {"armed"},
       .lines = {"[ats] ⚠ detay sayfasında belge no alanı boş/yok (\"\")"}},
      {.name = "a certificate dated a day later: noted, kept",
       .mode = "auto",
       .dateNextDay = true,
       .armed = {"armed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ats([&](standin::AtsScenario& a) {
      a.saveRefused = c.refused;
      a.serialShown = c.serialShown;
      a.dateNextDay = c.dateNextDay;
      a.saveAnswerMs = c.answerMs;
    });
    openAtsForm();
    docsBefore_ = server_->documents().size();
    session().clearNotes();
    session().serialNo.clear();
    session().pastSaveLine = false;
    session().blocked.clear();
    if (c.blocked) session().blocked.push_back({"K1", "Aşı stoğu yetersiz"});
    base::testing::LogCapture log;
    std::vector<std::string> armed, serials;
    AtsTourInput in = twoVaccines(c.mode);
    in.TreatmentDate = daysAgoISO(0);
    in.ArmSave = [&](std::string_view state) -> base::Status {
      armed.emplace_back(state);
      if (c.armFails) return base::fail("sunucu yok");
      return base::ok();
    };
    in.RecordSerial = [&](const std::string& serial) {
      serials.push_back(serial);
      return base::ok();
    };
    AtsWaits w = quickAtsWaits();
    w.drug.flow.save.autoSave = 3s;
    w.drug.flow.save.assisted = 3s;
    w.drug.flow.save.inFlight = c.inFlight;
    if (c.pressAfterMs >= 0) {
      eval(page(), fmt::format("setTimeout(() => document.getElementById({}).click(), {}); true",
                               cdp::jsString(atsID(atsSaveSuffix)), c.pressAfterMs));
    }
    ShotHook shot = newShotHook(session(), shotDir_, cdp::testing::kWait, "[ats]");
    auto st = std::string(c.mode) == "auto" ? autoSaveVaccine(session(), shot, in, w)
                                            : awaitVetVaccineSave(session(), shot, in, w);
    for (const auto& line : c.lines)
      EXPECT_EQ(log.starting(line).size(), 1u) << line;
    if (c.error != nullptr) {
      EXPECT_TRUE(!st && st.error().is(*c.error)) << (st ? "no error" : st.error().message());
    } else if (!c.errorText.empty()) {
      EXPECT_TRUE(!st && st.error().message() == c.errorText)
          << (st ? "no error" : st.error().message());
    } else {
      EXPECT_TRUE(st) << st.error().message();
    }
    EXPECT_EQ(armed, c.armed);
    EXPECT_FALSE(session().SaveArmed());
    EXPECT_EQ(session().PastSaveLine(), !c.blocked && !c.armFails);
    auto docs = newDocuments();
    EXPECT_EQ(docs.size(), c.documents);
    if (docs.size() != c.documents) continue;
    if (c.documents == 0 && !c.refused) {
      EXPECT_EQ(saveClicked(), c.pressed);
    }
    if (c.documents == 1) {
      EXPECT_EQ(docs[0].kind, "asi");
    }
    if (st) {
      EXPECT_EQ(session().SerialNo(), docs[0].serial);
      EXPECT_EQ(serials, (std::vector<std::string>{docs[0].serial}));
    } else {
      EXPECT_EQ(session().SerialNo(), "");
      EXPECT_TRUE(serials.empty());
    }
    if (c.dateNextDay) {
      const std::string shown = screenIn(1) + " 00:00:00";
      EXPECT_EQ(session().Notes(),
                (std::vector<std::string>{"Detay sayfasındaki uygulama tarihi (" + shown +
                                          ") gönderilenden (" + in.TreatmentDate +
                                          ") farklı — belge no elle doğrulanmalı"}));
    } else if (c.refused) {
      // The ministry's refusal is read while waiting.
      EXPECT_TRUE(hasNote("Aşı belgesi kaydedilemedi: stok yetersiz."));
    } else {
      EXPECT_TRUE(session().Notes().empty());
    }
  }
}

}  // namespace
}  // namespace korvane::ministry
