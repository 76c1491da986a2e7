// Sign-in, dialogs and notifications of the ministry session against
// headless Chromium and the stand-in.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "ministry/errors.h"
#include "ministry/input.h"
#include "ministry/page_ops.h"
#include "ministry/postback.h"
#include "ministry/scripts.h"
#include "ministry/session_browser_fixture.h"

namespace korvane::ministry {
namespace {

using namespace std::chrono_literals;
using testing::appURL;
using testing::kWait;
using testing::SessionBrowserTest;
using testing::waitCtx;
namespace standin = standins::ministry;

TEST_F(SessionBrowserTest, CheckLoginClassifiesWhereTheApplicationRootLands) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    LoginStatus want;
    std::string landedHost;
  };
  const Case cases[] = {
      {"signed out: the portal", [] { go(appURL(standin::kSignOutPath)); }, LoginStatus::LoggedOut,
       std::string(hbsPortalHost)},
      {"an unrelated host",
       [] { server_->setScenario({.rootRedirect = "https://baska.example/"}); },
       LoginStatus::Unknown, "baska.example"},
      {"signed in through e-Devlet",
       [] {
         go("https://" + std::string(edevletHost) + standin::kEdevletPath);
         auto st = clickNative(page(), "btnGiris", kWait);
         ASSERT_TRUE(st) << st.error().message();
         waitScript(page(), fmt::format("location.host === {}", cdp::jsString(hbsAppHost)));
       },
       LoginStatus::LoggedIn, std::string(hbsAppHost)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->setScenario({});
    c.setup();
    base::testing::LogCapture log;
    auto st = session().CheckLogin();
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(*st, c.want);
    auto lines = log.starting("[ministry] giriş yoklaması → ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines[0].starts_with(fmt::format("[ministry] giriş yoklaması → {} (url: https://{}/",
                                         loginStatusText(c.want), c.landedHost)))
        << lines[0];
  }
}

TEST_F(SessionBrowserTest, WaitForLoginEndsSignedOutAtItsDeadline) {
  go(appURL(standin::kSignOutPath));
  base::testing::LogCapture log;
  auto st = session().WaitForLogin(1500ms);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(*st, LoginStatus::LoggedOut);
  EXPECT_TRUE(log.has(
      "[ministry] portal giriş sayfası açıldı — hekimin e-Devlet girişi bekleniyor (1.5s)…"));
  EXPECT_EQ(classifyURL(session().currentURL()), LoginStatus::LoggedOut);
}

TEST_F(SessionBrowserTest, WaitForLoginSeesTheVeterinarianSignIn) {
  go(appURL(standin::kSignOutPath));
  server_->setScenario({.autoSignInMs = 300});
  base::testing::LogCapture log;
  auto st = session().WaitForLogin(kWait);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(*st, LoginStatus::LoggedIn);
  EXPECT_TRUE(log.has("[ministry] ✓ giriş tespit edildi (hbsapp)"));
  // Signed in now, so a second wait returns at once.
  auto again = session().WaitForLogin(kWait);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, LoginStatus::LoggedIn);
}

TEST_F(SessionBrowserTest, DialogsAreAnsweredByPolicy) {
  std::string long120;
  {
    std::string longText;
    while (longText.size() < 200)
      longText += "Bu kayit silinecek, emin misiniz? ";
    long120 = longText.substr(0, 120);
  }
  struct Case {
    const char* name;
    DialogPolicy policy;
    bool armed;
    std::string button;
    bool answer;
    std::string logLine;  // exact; empty: not checked
    std::string note;     // contained in a note
  };
  const Case cases[] = {
      {"whitelist text with extra white space, save armed", DialogPolicy::Whitelist, true,
       "btnKaydetOnay", true, "", "Uyarılara rağmen kaydet onayı verildi: Uyarılara Rağmen"},
      {"whitelist text, save not armed", DialogPolicy::Whitelist, false, "btnKaydetOnay", false, "",
       "Bakanlık kutusu reddedildi (beklenmeyen anda geldi (Kaydet tıklaması yok)): "},
      {"other text, save armed", DialogPolicy::Whitelist, true, "btnUzun", false, "",
       "Bakanlık kutusu reddedildi (metin beyaz listede değil): "},
      {"200 characters under rejectAll", DialogPolicy::RejectAll, false, "btnUzun", false,
       "[ministry] sayfa confirm kutusu açtı → REDDEDİLDİ: \"" + long120 + "…\"", ""},
  };
  go(appURL(standin::kDialogsPage));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session().Dialogs = c.policy;
    session().setSaveArmed(c.armed);
    base::testing::LogCapture log;
    eval(page(), "window.answers = {}");
    clickLater(page(), c.button);
    waitScript(page(), fmt::format("window.answers[{}] !== undefined", cdp::jsString(c.button)));
    EXPECT_EQ(eval(page(), fmt::format("window.answers[{}]", cdp::jsString(c.button))), c.answer);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(log.has(c.logLine)) << ::testing::PrintToString(log.lines());
    }
    if (!c.note.empty()) {
      EXPECT_TRUE(hasNote(c.note)) << ::testing::PrintToString(session().Notes());
    }
    if (c.answer) {
      EXPECT_EQ(log.starting("[ministry] ✅ beklenen Kaydet onayı verildi: ").size(), 1u);
    }
  }
  session().setSaveArmed(false);
}

TEST_F(SessionBrowserTest, UnansweredDialogBlocksThePageUntilAPersonAnswers) {
  go(appURL(standin::kDialogsPage));
  base::testing::LogCapture log;
  clickLater(page(), "btnUyari");
  ASSERT_TRUE(log.waitForContaining("YANITLANMADI", 1, kWait));
  EXPECT_TRUE(session().DialogOpen());
  EXPECT_TRUE(hasNote("Bakanlık bir alert kutusu açtı (yanıtlanmadı): Dikkat: kayıt eksik"));
  // While it is open the address cannot be read, which assertAlive accepts.
  EXPECT_EQ(session().currentURL(), "");
  EXPECT_TRUE(assertAlive(session(), "kutu açık"));
  // The person answers it.
  auto st = page().page.handleDialog(waitCtx(), true);
  ASSERT_TRUE(st) << st.error().message();
  waitScript(page(), "window.answers && window.answers.btnUyari === true");
  EXPECT_FALSE(session().DialogOpen());
}

TEST_F(SessionBrowserTest, LeavingAPageThatAsksBeforeUnloadIsAlwaysAccepted) {
  for (auto policy : {DialogPolicy::None, DialogPolicy::Whitelist, DialogPolicy::RejectAll}) {
    SCOPED_TRACE(std::string(dialogPolicyText(policy)));
    session().Dialogs = policy;
    go(appURL(standin::kDialogsPage));
    // The page asks only once a person has acted on it.
    auto typed = typeNative(page(), "txtNot", "yarım kalan not", kWait);
    ASSERT_TRUE(typed) << typed.error().message();
    auto landed = session().gotoAndURL(appURL(standin::kFormPage));
    ASSERT_TRUE(landed) << landed.error().message();
    EXPECT_EQ(*landed, appURL(standin::kFormPage));
  }
}

TEST_F(SessionBrowserTest, NotificationsAreReportedOncePerTourAndWarningsJudged) {
  server_->setScenario({.notifications = {{"Warning", "Stok   yetersiz"},
                                          {"Warning", "Bu uyarı bilgi amaçlıdır"},
                                          {"Warning", "Hayvan karantina altında"},
                                          {"Error", "Kayıt bulunamadı"},
                                          {"Info", "İşlem sürüyor"}},
                        .postbackMs = 100});
  session().warningRules = {{"BILGI", "bilgi amaçlı", "continue"},
                            {"KARANTINA", "karantina", "stop"}};
  session().acknowledged = {"KARANTINA"};
  auto notesBefore = session().Notes().size();
  go(appURL(standin::kPostbackPage));
  base::testing::LogCapture log;
  for (const char* label : {"ara 1", "ara 2"}) {
    fireJS(page(), jsClickByID("btnAra"), "Ara");
    EXPECT_TRUE(waitPostback(session(), label));
  }
  EXPECT_EQ(log.containing("[dryrun] ⚠ bakanlık uyarısı [").size(), 3u);
  EXPECT_TRUE(log.has("[dryrun] ⚠ bakanlık uyarısı [ara 1]: Stok yetersiz"));
  EXPECT_TRUE(log.has("[dryrun] ⛔ BAKANLIK HATASI [ara 1]: Kayıt bulunamadı"));
  EXPECT_TRUE(log.has("[dryrun] ℹ bakanlık bildirimi [info/ara 1]: İşlem sürüyor"));
  EXPECT_TRUE(log.has("[dryrun] ℹ uyarı hekim tarafından onaylanmış, geçiliyor: KARANTINA"));
  EXPECT_TRUE(log.has("[dryrun] ⛔ DURDURAN uyarı (Stok yetersiz): Stok yetersiz"));
  EXPECT_TRUE(log.containing("[ara 2]").empty());
  // Only the unmatched warning stops the save; the rule "continue" and the
  // acknowledged key do not.
  EXPECT_EQ(session().blocked, (std::vector<BlockedWarning>{{"Stok yetersiz", "Stok yetersiz"}}));
  auto notes = session().Notes();
  std::vector<std::string> fresh(notes.begin() + static_cast<long>(notesBefore), notes.end());
  // Page order: the error panel comes first.
  EXPECT_EQ(fresh, (std::vector<std::string>{
                       "Bakanlık hatası (ara 1): Kayıt bulunamadı",
                       "Bakanlık uyarısı (ara 1): Stok yetersiz",
                       "Bakanlık uyarısı (ara 1): Bu uyarı bilgi amaçlıdır",
                       "Bakanlık uyarısı (ara 1): Hayvan karantina altında",
                   }));
}

}  // namespace
}  // namespace korvane::ministry
