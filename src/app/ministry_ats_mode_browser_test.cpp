// --ministry-run-ats through the vaccine form: the verdict of each outcome
// of a dry tour, the veterinarian's save in assisted mode (the number only
// logged), and the fatal end when nobody signs in.
#include <gtest/gtest.h>

#include <future>

#include "app/ministry_run_modes_browser_fixture.h"
#include "ministry/client/result_ledger.h"

namespace korvane::app::testing {
namespace {

TEST_F(MinistryRunModesTest, RunAtsDryEndsInTheTourVerdict) {
  struct Case {
    const char* name;
    std::function<void(standin::Scenario&)> scenario;
    std::string lot;
    std::vector<std::string> verdict;  // the lines after the separator; the first by its start
  };
  // The stand-in's animal comes without an address: the record's fills it.
  const std::string kAddressNote =
      "Adres bakanlıktan boş geldi, agent doldurdu: Cumhuriyet Cad. 5, Çankaya";
  const Case cases[] = {
      {"every step proved",
       [](standin::Scenario&) {},
       "RB2291",
       {"✅ SONUÇ: adımlar doğrulandı, form KAYDET'e hazır (basılmadı).",
        "ℹ agent tamamladı: " + kAddressNote +
            " · Nobivac Rabies bakanlıkta \"Doz\" birimiyle "
            "görünüyor"}},
      {"a vaccine order awaits approval",
       [](standin::Scenario& sc) { sc.ats.blockerAt = "module"; },
       "RB2291",
       {"⛔ SONUÇ: " + ministry::ErrAtsOrderApprovalRequired.message(),
        "   → Bakanlıkta ürün kabulünü yapın, sonra belgeyi yeniden gönderin. Agent onay "
        "VERMEZ."}},
      {"thrown back to the application chooser",
       [](standin::Scenario& sc) { sc.ats.formRedirect = "/SelectApplication.aspx?ReturnUrl=x"; },
       "RB2291",
       {"⛔ SONUÇ: ÖN KOŞUL KAYBI — bakanlık oturumu düştü: bakanlık uygulama seçicisine geri "
        "attı"}},
      {"a lot the ministry does not hold",
       [](standin::Scenario&) {},
       "ZZ999",
       {"⛔ SONUÇ: İŞ HATASI — aşı 1 (Nobivac Rabies): \"Nobivac Rabies\" için lot ZZ999 "
        "bakanlık stoğunda seçilemedi",
        "ℹ agent tamamladı: " + kAddressNote}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshClinic();
    standin::Scenario sc;
    sc.autoSignInMs = 0;
    sc.postbackMs = 100;
    sc.searchMs = 100;
    c.scenario(sc);
    ministry_->setScenario(sc);
    docsBefore_ = ministry_->documents().size();
    keptOpen_.clear();
    queue(vaccine("v1", c.lot));
    base::testing::LogCapture logs;
    auto st = runAts(false);
    ASSERT_TRUE(st) << st.error().message();

    EXPECT_TRUE(
        logs.has("kuyruktan alındı (PEEK — claim YOK): id=v1 modül=asi tür=\"Köpek\" tarih=" +
                 daysAgoISO(2) + " bulma=chip/900123456789012 aşı=1"));
    EXPECT_TRUE(
        logs.has("✓ oturum açık — ATS turu başlıyor (KAYDET'e BASILMAZ, gerçek belge oluşmaz)"));
    auto lines = logs.lines();
    auto sep = std::find(lines.begin(), lines.end(), rule());
    ASSERT_NE(sep, lines.end());
    ASSERT_LE(sep + 1 + static_cast<std::ptrdiff_t>(c.verdict.size()) + 1, lines.end());
    EXPECT_TRUE(sep[1].starts_with(c.verdict[0])) << sep[1];
    for (size_t i = 1; i < c.verdict.size(); ++i)
      EXPECT_EQ(sep[1 + i], c.verdict[i]);
    EXPECT_EQ(sep[1 + c.verdict.size()],
              "Tarayıcı açık bırakıldı — formu gözle inceleyin. Kapatmak için Ctrl+C.");
    EXPECT_EQ(keptOpen_, (std::vector<std::chrono::nanoseconds>{kWait}));
    EXPECT_TRUE(logs.containing("ASSISTED").empty());
    EXPECT_TRUE(newDocuments().empty());
    EXPECT_EQ(desk().offered(), (std::vector<std::string>{"v1"}));
    expectOnlyPeeks();
  }
}

TEST_F(MinistryRunModesTest, RunAtsAssistedLogsTheNumberTheVeterinarianSavedAndSendsNothing) {
  scenario([](standin::Scenario& sc) { sc.doctorWatches = true; });
  queue(vaccine("v1"));
  base::testing::LogCapture logs;
  auto run = std::async(std::launch::async, [&] { return runAts(true); });
  // The veterinarian presses save once the form waits for it.
  const bool waiting = logs.waitFor("[ats] ⏳ ASSISTED: form hazır", 1, kWait);
  EXPECT_TRUE(newDocuments().empty());
  if (waiting) scenario([](standin::Scenario& sc) { sc.doctorPress = true; });
  auto st = run.get();
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(st) << st.error().message();

  auto docs = newDocuments();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].kind, "asi");
  EXPECT_EQ(docs[0].animal, "900123456789012");
  for (const auto& line : {
           "⚠️  ASSISTED MOD: form dolduktan sonra KAYDET'e SİZ basacaksınız → GERÇEK "
           "AŞI "
           "BELGESİ "
           "OLUŞUR.",
           "    Belge no okunup log'a ve sonuç defterine yazılacak; canlı agent sunucuya "
           "bildirecek (bu tur claim etmiyor).",
           "    Kaydet'e bastıktan sonra belge no okunamazsa bu kayıt bu bilgisayarda bir daha "
           "doldurulmaz — YENİDEN GÖNDERMEYİN.",
           "    Belgeyi oluşturmak istemiyorsanız Kaydet'e BASMAYIN — süre dolunca tur "
           "kendiliğinden biter.",
       })
    EXPECT_TRUE(logs.has(line)) << line;
  auto lines = logs.lines();
  auto sep = std::find(lines.begin(), lines.end(), rule());
  ASSERT_NE(sep, lines.end());
  ASSERT_LT(sep + 2, lines.end());
  EXPECT_EQ(sep[1], "✅ SONUÇ: AŞI BELGESİ KESİLDİ — Belge No: " + docs[0].serial);
  EXPECT_EQ(sep[2],
            "   → Numara sonuç defterine yazıldı: canlı agent sunucuya bildirecek ve bu kaydı bir "
            "daha doldurmayacak.");
  EXPECT_EQ(keptOpen_, (std::vector<std::chrono::nanoseconds>{kWait}));
  // Nothing claimed, marked or reported: the record stays queued.
  EXPECT_EQ(desk().offered(), (std::vector<std::string>{"v1"}));
  expectOnlyPeeks();
  // The number is in this computer's result ledger for the live agent to
  // report, and the record is never filled again from here.
  auto kept = ministry::resultLedger(ministry::resultLedgerPath(profile_)).find("v1");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->result.Status, "gonderildi");
  EXPECT_EQ(kept->result.ReceiptSeriNo, docs[0].serial);
  auto again = runAts(true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "bu kayıt için bu bilgisayarda belge zaten kesilmiş (no=" + docs[0].serial +
                ", sonuç defteri) — yeniden doldurulmuyor; canlı agent sonucu sunucuya "
                "bildirecek.");
  EXPECT_EQ(newDocuments().size(), 1u);
}

TEST_F(MinistryRunModesTest, RunAtsEndsFatallyWhenNobodySignsIn) {
  scenario([](standin::Scenario& sc) { sc.autoSignInMs = -1; });
  queue(vaccine("v1"));
  base::testing::LogCapture logs;
  auto st = runMinistryAtsDry(clinic_->baseURL(), kKey, "", profile_, 1500ms, false, options());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "giriş tamamlanmadı — ATS turu iptal");
  EXPECT_TRUE(logs.has(
      "Bakanlık oturumu KAPALI — bu pencereden e-Devlet ile giriş yapın (aynı profil: " + profile_ +
      ", 1.5s'e kadar)…"));
  EXPECT_TRUE(logs.containing("ATS turu başlıyor").empty());
  EXPECT_TRUE(keptOpen_.empty());
  expectOnlyPeeks();
}

}  // namespace
}  // namespace korvane::app::testing
