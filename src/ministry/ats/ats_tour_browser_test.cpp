// The vaccine tour end to end against headless Chromium and the stand-in's
// ATS pages: two vaccines in dry, assisted and auto mode, the 10-day date
// rule and the order-approval blocker.
#include <gtest/gtest.h>

#include "ministry/ats/ats_browser_fixture.h"
#include "ministry/errors.h"

namespace korvane::ministry {
namespace {

using testing::AtsTourTest;
using testing::quickAtsWaits;
namespace standin = standins::ministry;

// What the save-intent callback and the serial recorder were called with.
struct Calls {
  std::vector<std::string> armed;
  std::vector<std::string> serials;
};

TEST_F(AtsTourTest, TwoVaccinesRunToTheDryEndWithoutSaving) {
  base::testing::LogCapture log;
  Calls calls;
  AtsTourInput in = twoVaccines("dry");
  in.ArmSave = [&](std::string_view state) {
    calls.armed.emplace_back(state);
    return base::ok();
  };
  auto st = AtsTour(session(), shotDir_, in, quickAtsWaits());
  ASSERT_TRUE(st) << st.error().message();

  EXPECT_TRUE(
      log.has(fmt::format("[ats] ⛔ KAYDET ({}) BASILMADI — belge oluşmadı. Formu gözle inceleyin.",
                          atsID("btnInsert2"))));
  EXPECT_TRUE(log.has("[ats] ✓ 2 aşı satırı eklendi, partileri doğrulandı ve dozları girildi."));
  EXPECT_FALSE(saveClicked());
  EXPECT_TRUE(calls.armed.empty());
  EXPECT_TRUE(newDocuments().empty());
  EXPECT_EQ(session().SerialNo(), "");
  EXPECT_FALSE(session().PastSaveLine());

  EXPECT_EQ(value(atsID("dpApplicationDate_dateInput")), in.TreatmentDate.substr(8, 2) + "." +
                                                             in.TreatmentDate.substr(5, 2) + "." +
                                                             in.TreatmentDate.substr(0, 4));
  EXPECT_EQ(value(atsOwnerFields.addressID), in.OwnerAddress);
  EXPECT_EQ(vaccineRows(),
            (std::vector<std::string>{"Nobivac Rabies|RB2291|1", "Nobivac DHPPi|DH7710|1"}));
  EXPECT_EQ(atsDoseRows(), (std::vector<std::string>{"1 Dozaj|Deri altı|Tümü", "1 Doz||Tümü"}));
  // The first vaccine came from pieces at the first attempt; the second
  // only ever looks at whole boxes.
  EXPECT_TRUE(log.has("[ats] parti aranıyor: Parça Stok · lot RB2291 (deneme 1/2)"));
  EXPECT_TRUE(log.has("[ats] parti aranıyor: Bütün Stok · lot DH7710 (deneme 1/1)"));
  EXPECT_TRUE(
      log.has("[ats] ✓ parti doğrulandı: Nobivac Rabies · lot RB2291 · SKT 30.06.2027 · Parça Stok "
              "(7 Doz)"));
  EXPECT_EQ(
      session().Notes(),
      (std::vector<std::string>{"Adres bakanlıktan boş geldi, agent doldurdu: " + in.OwnerAddress,
                                "Nobivac Rabies bakanlıkta \"Doz\" birimiyle görünüyor",
                                "Nobivac DHPPi bakanlıkta \"Doz\" birimiyle görünüyor"}));
  EXPECT_EQ(shots(), (std::vector<std::string>{
                         "01-form-yuklendi.png", "02-tarih-secildi.png", "03-tur-secildi.png",
                         "04-hayvan-aktarildi.png", "05-sahip-alanlari.png",
                         "06-asi1-parti-secildi.png", "07-asi1-satir-islendi.png",
                         "08-asi1-doz-kaydedildi.png", "09-asi2-parti-secildi.png",
                         "10-asi2-satir-islendi.png", "11-asi2-doz-kaydedildi.png"}));
  EXPECT_TRUE(log.has("[ats] 📸 " + shotDir_ + "/01-form-yuklendi.png"));
}

TEST_F(AtsTourTest, SavedCertificateNumberIsReadAndRecordedInAssistedAndAutoMode) {
  struct Case {
    const char* mode;
    const char* waitLine;
  };
  const Case cases[] = {
      {"assisted", "[ats] ⏳ ASSISTED: form hazır — KAYDET'e (Onayla) HEKİM basacak."},
      {"auto", "[ats] 🤖 AUTO: KAYDET'e (Onayla — sayfanın EN ALTINDAKİ) AGENT basıyor…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    docsBefore_ = server_->documents().size();
    base::testing::LogCapture log;
    Calls calls;
    AtsTourInput in = twoVaccines(c.mode);
    const bool assisted = std::string(c.mode) == "assisted";
    in.ArmSave = [&](std::string_view state) {
      calls.armed.emplace_back(state);
      // The veterinarian presses save on the open form.
      if (assisted) {
        auto r = page().page.evaluate(
            cdp::testing::waitCtx(),
            fmt::format("setTimeout(() => document.getElementById({}).click(), 300); true",
                        cdp::jsString(atsID("btnInsert2"))));
        EXPECT_TRUE(r) << r.error().message();
      }
      return base::ok();
    };
    in.RecordSerial = [&](const std::string& serial) {
      calls.serials.push_back(serial);
      // The number is handed on before anything else is read.
      EXPECT_FALSE(log.has("[ats] ✅ AŞI BELGESİ KESİLDİ — Belge No: " + serial));
      return base::fail("kayıt defteri yazılamadı");
    };
    auto st = AtsTour(session(), shotDir_, in, quickAtsWaits());
    ASSERT_TRUE(st) << st.error().message();

    auto docs = newDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].kind, "asi");
    EXPECT_EQ(docs[0].animal, in.ChipNo);
    EXPECT_TRUE(log.has("[ats] ✓ 2 aşı satırı eklendi, partileri doğrulandı ve dozları girildi."));
    EXPECT_EQ(session().SerialNo(), docs[0].serial);
    EXPECT_EQ(calls.armed, (std::vector<std::string>{"armed"}));
    EXPECT_EQ(calls.serials, (std::vector<std::string>{docs[0].serial}));
    EXPECT_TRUE(session().PastSaveLine());
    EXPECT_FALSE(session().SaveArmed());
    EXPECT_FALSE(log.starting(c.waitLine).empty());
    // A recorder failure is only logged: the number stays in the session.
    EXPECT_TRUE(log.has("[ats] ⚠ belge no (" + docs[0].serial +
                        ") hemen kaydedilemedi — oturumda duruyor: kayıt defteri yazılamadı"));
    EXPECT_TRUE(log.has("[ats] ✅ AŞI BELGESİ KESİLDİ — Belge No: " + docs[0].serial));
    EXPECT_TRUE(log.containing("UYUŞMUYOR").empty());
  }
}

TEST_F(AtsTourTest, ApplicationDateMayLieTenDaysBackOrInTheFuture) {
  struct Case {
    int daysAgo;
    bool accepted;
    bool typingFails = false;  // the picker's own setter is the way in
  };
  const Case cases[] = {{10, true}, {11, false}, {-3, true}, {0, true}, {3, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.daysAgo);
    ats([&](standin::AtsScenario& a) { a.hideDateInput = c.typingFails; });
    base::testing::LogCapture log;
    AtsTourInput in = twoVaccines("dry");
    in.TreatmentDate = daysAgoISO(c.daysAgo);
    in.Species = " ";  // the tour stops right after the date
    AtsWaits w = quickAtsWaits();
    if (c.typingFails) w.drug.flow.element = 2s;
    auto st = AtsTour(session(), shotDir_, in, w);
    ASSERT_FALSE(st);
    const std::string iso = in.TreatmentDate;
    const std::string screen = iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
    if (c.accepted) {
      EXPECT_EQ(st.error().message(), "hayvan türü boş — tür seçilmeden hayvan bölümü açılmıyor");
      EXPECT_EQ(value(atsID("dpApplicationDate_dateInput")), screen);
      EXPECT_TRUE(log.has("[ats] ✓ uygulama tarihi = " + screen));
      EXPECT_EQ(log.has("[ats] tarih Telerik set: telerik-set"), c.typingFails);
    } else {
      EXPECT_EQ(st.error().message(),
                "uygulama tarihi 11 gün önce — bakanlık aşı belgesinde en fazla 10 gün geriye izin "
                "veriyor (tarihi güncelleyip yeniden gönderin)");
      EXPECT_EQ(value(atsID("dpApplicationDate_dateInput")), "");
    }
  }
}

TEST_F(AtsTourTest, OrderApprovalBlockerEndsTheTourBeforeTheForm) {
  struct Case {
    const char* at;
    std::vector<std::string> shots;
  };
  const Case cases[] = {
      {"module", {}},
      {"form", {"01-siparis-onay-blokeri.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    std::filesystem::remove_all(shotDir_);
    ats([&](standin::AtsScenario& a) { a.blockerAt = c.at; });
    base::testing::LogCapture log;
    auto st = AtsTour(session(), shotDir_, twoVaccines("auto"), quickAtsWaits());
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ErrAtsOrderApprovalRequired)) << st.error().message();
    EXPECT_EQ(shots(), c.shots);
    EXPECT_TRUE(log.containing("aşı belgesi formu yüklendi").empty());
    EXPECT_EQ(session().currentURL().find(std::string(atsFormMark)), std::string::npos);
  }
}

TEST_F(AtsTourTest, ALandingOutsideTheFormIsASessionLoss) {
  struct Case {
    const char* redirect;
    std::string error;
  };
  const Case cases[] = {
      {"/SelectApplication.aspx?ReturnUrl=x",
       ErrSessionLost.message() +
           ": bakanlık uygulama seçicisine geri attı — aşı formu açılamadı (oturum açık; sayfa "
           "adresi ya da yetki sorunu olabilir) — https://hbsapp.tarimorman.gov.tr/"
           "SelectApplication.aspx"},
      {standin::kReceiptDefaultPage,
       ErrSessionLost.message() +
           ": aşı formuna düşülemedi — sayfa=e-Reçete yol=/Modules/RECEIPT/Pages/"
           "ReceiptDefault.aspx grid=yok (https://hbsapp.tarimorman.gov.tr/Modules/RECEIPT/Pages/"
           "ReceiptDefault.aspx)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect);
    std::filesystem::remove_all(shotDir_);
    ats([&](standin::AtsScenario& a) { a.formRedirect = c.redirect; });
    auto st = AtsTour(session(), shotDir_, twoVaccines("auto"), quickAtsWaits());
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ErrSessionLost));
    EXPECT_EQ(st.error().message(), c.error);
    EXPECT_EQ(shots(), (std::vector<std::string>{"01-form-yerine-baska-sayfa.png"}));
  }
}

}  // namespace
}  // namespace korvane::ministry
