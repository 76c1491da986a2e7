// The --ministry-dryrun command against headless Chromium and the ministry
// stand-in: sign-in wait, the flow, and the verdict of each error class;
// the ENTER wait ends at the end of input.
#include <gtest/gtest.h>

#include <sstream>

#include "app/dryrun_mode.h"
#include "base/testing/log_capture.h"
#include "ministry/errors.h"
#include "ministry/receipt/flow_browser_fixture.h"
#include "ministry/suite_server.h"

namespace korvane::app {
namespace {

using namespace std::chrono_literals;
namespace standin = standins::ministry;
using ministry::testing::kWait;

class DryRunCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = standin::startForSuite(); }
  static void TearDownTestSuite() { standin::stopForSuite(server_); }
  void SetUp() override {
    profile_ = cdp::testing::scratchDir("rx-cmd");
    shots_ = cdp::testing::scratchDir("rx-cmd-shots");
  }
  void TearDown() override {
    std::filesystem::remove_all(profile_);
    std::filesystem::remove_all(shots_);
  }

  DryRunModeOptions options(std::istream& enter) const {
    DryRunModeOptions o;
    o.headless = true;
    o.browserPath = cdp::testing::browserPath();
    o.enter = &enter;
    ministry::Limits L;
    L.postback = 1500ms;
    L.postbackProbe = 100ms;
    L.noManagerWait = 300ms;
    L.afterPostback = 100ms;
    L.afterIdle = 100ms;
    L.loginPoll = 200ms;
    L.settleAfterAnswer = 100ms;
    L.lockRelease = 200ms;
    o.limits = L;
    o.flow = ministry::testing::quickFlow();
    o.shotDir = shots_;
    return o;
  }

  static inline standin::MinistryServer* server_ = nullptr;
  std::string profile_, shots_;
};

TEST_F(DryRunCommandTest, EachOutcomeEndsInItsVerdict) {
  struct Case {
    const char* name;
    std::function<void(standin::Scenario&)> scenario;
    std::string chip;
    std::string verdict;
    std::string hint;
  };
  const Case cases[] = {
      {"species only", [](standin::Scenario&) {}, "",
       "✅ SONUÇ: tüm adımlar doğrulandı — form KAYDET'e hazır (basılmadı).", ""},
      {"landed elsewhere",
       [](standin::Scenario& sc) { sc.receipt.formRedirect = standin::kPostbackPage; }, "",
       "⛔ SONUÇ: ÖN KOŞUL KAYBI — bakanlık oturumu düştü: reçete formuna düşülemedi",
       "   (E'de bu iş 'hata' sayılmayacak, kuyrukta bekleyecek; oturum açılınca yeniden "
       "denenecek.)"},
      {"postback hangs", [](standin::Scenario& sc) { sc.postbackMs = 4000; }, "",
       "⛔ SONUÇ: ZAMAN AŞIMI — ",
       "   (KAYDET öncesi durduğu için yarım kayıt OLUŞMAZ; güvenle yeniden denenebilir.)"},
      {"no animal", [](standin::Scenario& sc) { sc.receipt.animalRows.clear(); }, "900123",
       "⛔ SONUÇ: İŞ HATASI — hayvan bulunamadı/aktarılamadı",
       "   (Reçete kesilemez; sebebi düzeltilip yeniden gönderilmeli.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::Scenario sc;
    sc.autoSignInMs = 0;  // the profile starts signed out; the stand-in signs it in
    sc.postbackMs = 100;
    sc.searchMs = 100;
    c.scenario(sc);
    server_->setScenario(sc);
    base::testing::LogCapture log;
    std::istringstream enter("");  // end of input: the run goes on
    ministry::DryRunInput in;
    in.ChipNo = c.chip;
    in.Mode = "auto";  // the command always runs dry
    auto st = runMinistryDryRun(profile_, kWait, in, options(enter));
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_FALSE(log.starting("Bakanlık oturumu KAPALI — bu pencereden e-Devlet ile giriş yapın "
                              "(aynı profil: " +
                              profile_ + ", 1m0s'e kadar)…")
                     .empty());
    EXPECT_TRUE(
        log.has("✓ oturum açık — DRY-RUN başlıyor (KAYDET'e BASILMAZ, gerçek reçete oluşmaz)"));
    auto lines = log.lines();
    std::string rule;
    for (int i = 0; i < 56; ++i)
      rule += "─";
    auto sep = std::find(lines.begin(), lines.end(), rule);
    ASSERT_NE(sep, lines.end());
    ASSERT_LT(sep + 1, lines.end());
    EXPECT_TRUE(sep[1].starts_with(c.verdict)) << sep[1];
    if (!c.hint.empty()) {
      ASSERT_LT(sep + 2, lines.end());
      EXPECT_EQ(sep[2], c.hint);
    }
    EXPECT_TRUE(log.has("Kapatmak için bu pencerede ENTER'a bas."));
  }
}

TEST_F(DryRunCommandTest, DrugsRunThroughTheBuiltInDrugStep) {
  standin::Scenario sc;
  sc.autoSignInMs = 0;
  sc.postbackMs = 100;
  sc.searchMs = 100;
  sc.receipt.wholeStock.clear();  // the second drug is nowhere in stock
  server_->setScenario(sc);
  base::testing::LogCapture log;
  std::istringstream enter("");
  ministry::DryRunInput in;
  in.ChipNo = "900123456789012";
  in.Drugs = {{.Search = "Meloksikam", .Qty = "0.5"}, {.Search = "Sefaleksin", .Type = "box"}};
  DryRunModeOptions o = options(enter);
  o.flow.waits.popupClose = 4s;  // the stock window stays open when nothing is found
  auto st = runMinistryDryRun(profile_, kWait, in, o);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(log.has("[dryrun] ✓ açık stoktan seçildi: Meloksikam 15 ml"));
  EXPECT_TRUE(log.has("[dryrun] ✓ miktar doğrulandı: 0,5"));
  EXPECT_FALSE(
      log.starting("⛔ SONUÇ: İŞ HATASI — ilaç 2 (Sefaleksin): ürün bulunamadı/seçilemedi").empty());
}

TEST(FailMinistryOpen, ABusyProfileExplainsItselfAndOtherFailuresNameTheBrowser) {
  base::testing::LogCapture log;
  auto busy = failMinistryOpen(base::Error::Wrap("profil kilidi: ", ministry::ErrProfileBusy));
  EXPECT_EQ(busy.message(), "profil meşgul — iptal edildi");
  EXPECT_TRUE(log.has("   durdurup bu komutu tek başına çalıştır."));
  EXPECT_FALSE(log.starting("⛔ profil kilidi: ").empty());
  auto other = failMinistryOpen(base::Error("tarayıcı bulunamadı"));
  EXPECT_EQ(other.message(), "tarayıcı açılamadı: tarayıcı bulunamadı");
}

}  // namespace
}  // namespace korvane::app
