// The ministry session against real headless Chromium and the ministry
// stand-in, reached only through KORVANE_BROWSER_ARGS. One browser serves the
// suite; each test sets up the page and the stand-in's scenario it needs.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "cdp/errors.h"
#include "cdp/test_util.h"
#include "ministry/errors.h"
#include "ministry/hosts.h"
#include "ministry/input.h"
#include "ministry/ministry_server.h"
#include "ministry/net_watch.h"
#include "ministry/page_ops.h"
#include "ministry/pages.h"
#include "ministry/popup.h"
#include "ministry/postback.h"
#include "ministry/scripts.h"
#include "ministry/session.h"

namespace korvane::ministry {
namespace {

using namespace std::chrono_literals;
using cdp::testing::kWait;
using cdp::testing::waitCtx;
namespace standin = standins::ministry;

const std::string kConfirmText = "Uyarılara Rağmen Kaydetmek İstediğinizden Emin Misiniz?";

std::string appURL(const std::string& path) {
  return "https://" + std::string(hbsAppHost) + path;
}

class SessionBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new standin::MinistryServer();
    auto st = server_->start();
    ASSERT_TRUE(st) << st.error().message();
    ::setenv(cdp::kBrowserArgsEnv, server_->browserArgs().c_str(), 1);
    profile_ = new std::string(cdp::testing::scratchDir("ministry"));
    session_ = new Session();
    Session& s = *session_;
    s.UserDataDir = *profile_;
    s.Headless = true;
    s.BrowserPath = cdp::testing::browserPath();
    Limits& L = s.limits;
    L.postback = 1500ms;
    L.postbackProbe = 100ms;
    L.noManagerWait = 300ms;
    L.afterPostback = 100ms;
    L.afterIdle = 100ms;
    L.loginPoll = 200ms;
    L.currentURL = 1500ms;
    L.settleAfterAnswer = 100ms;
    L.lockRelease = 200ms;
    auto opened = s.Open(waitCtx());
    ASSERT_TRUE(opened) << opened.error().message();
  }

  static void TearDownTestSuite() {
    if (session_ != nullptr) session_->Close();
    delete session_;
    session_ = nullptr;
    ::unsetenv(cdp::kBrowserArgsEnv);
    delete server_;
    if (profile_ != nullptr) std::filesystem::remove_all(*profile_);
    delete profile_;
  }

  void SetUp() override {
    ASSERT_NE(session_, nullptr);
    ASSERT_NE(session_->browser(), nullptr);
    server_->setScenario({});
    Session& s = *session_;
    s.Dialogs = DialogPolicy::None;
    s.setSaveArmed(false);
    s.seenNotifications.clear();
    s.warningRules.clear();
    s.acknowledged.clear();
    s.blocked.clear();
    s.timer = std::make_unique<tourTimer>();
  }

  static Session& session() { return *session_; }
  static const PageContext& page() { return session_->page(); }

  static void go(const std::string& url) {
    auto r = session().gotoAndURL(url);
    ASSERT_TRUE(r) << r.error().message();
  }

  // Clicks the element from a timer, so that a dialog it opens does not
  // hold the evaluation.
  static void clickLater(const PageContext& pc, const std::string& id) {
    auto r = pc.page.evaluate(
        waitCtx(), fmt::format("setTimeout(() => document.getElementById({}).click(), 0); true",
                               cdp::jsString(id)));
    ASSERT_TRUE(r) << r.error().message();
  }

  static void waitScript(const PageContext& pc, const std::string& expr) {
    auto st = pc.page.waitFor(waitCtx(), expr);
    ASSERT_TRUE(st) << st.error().message();
  }

  static nlohmann::json eval(const PageContext& pc, const std::string& expr) {
    auto v = pc.page.evaluate(waitCtx(), expr);
    EXPECT_TRUE(v) << v.error().message();
    return v ? *v : nlohmann::json();
  }

  static std::vector<std::string> marks() {
    std::vector<std::string> out;
    for (const auto& st : session().timer->steps())
      out.push_back(st.label);
    return out;
  }

  static bool hasNote(std::string_view needle) {
    for (const auto& n : session().Notes()) {
      if (n.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  static standin::MinistryServer* server_;
  static Session* session_;
  static std::string* profile_;
};

standin::MinistryServer* SessionBrowserTest::server_ = nullptr;
Session* SessionBrowserTest::session_ = nullptr;
std::string* SessionBrowserTest::profile_ = nullptr;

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
    if (!c.logLine.empty())
      EXPECT_TRUE(log.has(c.logLine)) << ::testing::PrintToString(log.lines());
    if (!c.note.empty())
      EXPECT_TRUE(hasNote(c.note)) << ::testing::PrintToString(session().Notes());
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

TEST_F(SessionBrowserTest, WaitPostbackCoreTellsTheEndOfAPartialPostback) {
  struct Case {
    const char* name;
    std::string pageURL;
    int postbackMs;  // -1: no postback started
    bool timesOut;
    std::string logLine;  // expected exactly; empty: none of the manager lines
    std::string mark;     // expected timer mark; empty: none
  };
  const Case cases[] = {
      {"no manager: the fixed wait", appURL(standin::kNoManagerPage), -1, false,
       "[dryrun]   (yok: PageRequestManager yok → sabit bekleme)", ""},
      {"idle probes", appURL(standin::kPostbackPage), -1, false, "", ""},
      {"busy, then idle", appURL(standin::kPostbackPage), 400, false, "", "postback: kısa"},
      {"busy past the limit", appURL(standin::kPostbackPage), 8000, true, "",
       "postback ZAMAN AŞIMI: uzun"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    go(c.pageURL);
    session().timer = std::make_unique<tourTimer>();
    server_->setScenario({.postbackMs = std::max(c.postbackMs, 0)});
    std::string label = c.postbackMs < 0 ? "yok" : (c.timesOut ? "uzun" : "kısa");
    if (c.postbackMs >= 0) {
      // The click starts the postback at once: the manager is busy before
      // the first probe.
      auto v = evalStr(session(), jsClickByID("btnAra"));
      ASSERT_TRUE(v) << v.error().message();
    }
    base::testing::LogCapture log;
    auto st = waitPostbackCore(session(), label);
    if (c.timesOut) {
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().is(ErrStepTimeout));
      EXPECT_EQ(st.error().message(), "adım zaman aşımına uğradı: uzun (1.5s)");
    } else {
      EXPECT_TRUE(st) << st.error().message();
    }
    if (c.logLine.empty()) {
      EXPECT_TRUE(log.containing("PageRequestManager yok").empty());
    } else {
      EXPECT_TRUE(log.has(c.logLine)) << ::testing::PrintToString(log.lines());
    }
    EXPECT_EQ(marks(),
              c.mark.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.mark});
  }
}

TEST_F(SessionBrowserTest, AssertAliveNoticesThePageLeftTheApplication) {
  struct Case {
    const char* name;
    std::string url;
    bool lost;
    std::string textPart;
  };
  const std::string timeoutLanding = appURL("/Default.aspx?T=TimeOut");
  const Case cases[] = {
      {"application page", appURL(standin::kPostbackPage), false, ""},
      {"session time-out", appURL(standin::kTimeOutPath), true,
       "bakanlık oturumu düştü (adım: kontrol, url: " + timeoutLanding + ")"},
      {"e-Devlet sign-in", "https://" + std::string(edevletHost) + standin::kEdevletPath, true,
       "bakanlık oturumu düştü (adım: kontrol, url: https://"},
      {"another site", "https://baska.example/", true,
       "bakanlık oturumu düştü: bakanlık uygulamasından çıkıldı (adım: kontrol, url: "
       "https://baska.example/)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    go(c.url);
    auto st = assertAlive(session(), "kontrol");
    if (!c.lost) {
      EXPECT_TRUE(st) << st.error().message();
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ErrSessionLost));
    EXPECT_NE(st.error().message().find(c.textPart), std::string::npos) << st.error().message();
  }
}

TEST_F(SessionBrowserTest, PageReadingsForErrorsAndFullPostbacks) {
  go(appURL(std::string(standin::kPostbackPage) + "?vs=10000"));
  std::string before = viewStateFingerprint(session());
  EXPECT_TRUE(before.starts_with("10000:/wEPDw")) << before;
  EXPECT_EQ(before.size(), 6u + 48u);
  EXPECT_EQ(pageDiag(session()),
            "sayfa=Kısmi Gönderim yol=" + std::string(standin::kPostbackPage) + " grid=yok");
  EXPECT_EQ(gridStateOf(session(), "grid"), "bekle");
  EXPECT_EQ(gridStateOf(session(), "yokGrid"), "grid-yok");
  EXPECT_TRUE(evalBool(session(), "document.title.length > 0"));
  EXPECT_FALSE(evalBool(session(), "'metin'"));  // not a boolean
  EXPECT_FALSE(evalBool(session(), "null.x"));   // throws
  // A postback regenerates the view state; then the grid is read.
  server_->setScenario({.gridRows = 3});
  fireJS(page(), jsClickByID("btnAra"), "Ara");
  base::testing::LogCapture log;
  EXPECT_EQ(waitPostbackChangeOn(session(), before, kWait, "grid"), "rows:3");
  EXPECT_TRUE(log.has("[ministry] sunucu yanıtı alındı (sayfa yeniden üretildi) — grid okunuyor"));
  std::string after = viewStateFingerprint(session());
  EXPECT_NE(after, before);
  server_->setScenario({.gridRows = 0});
  fireJS(page(), jsClickByID("btnAra"), "Ara");
  EXPECT_EQ(waitPostbackChangeOn(session(), after, kWait, "grid"), "bos");
  // No answer within the wait: empty text.
  EXPECT_EQ(waitPostbackChangeOn(session(), viewStateFingerprint(session()), 1500ms, "grid"), "");
}

TEST_F(SessionBrowserTest, FireJSOfANavigatingScriptDoesNotFail) {
  go(appURL(standin::kDialogsPage));
  base::testing::LogCapture log;
  session().Dialogs = DialogPolicy::None;
  // The alert holds the evaluation; the answer is not awaited.
  fireJS(page(), "alert('bekle'); 'bitti'", "uyarı");
  EXPECT_TRUE(log.has("[dryrun] uyarı: gönderildi (yanıt beklenmedi)"));
  auto st = page().page.handleDialog(waitCtx(), true);
  ASSERT_TRUE(st) << st.error().message();
  fireJS(page(), "'tamam'", "düz");
  EXPECT_TRUE(log.has("[dryrun] düz: tamam"));
  auto r = fireJSResult(page(), "42", 5s);  // not text
  EXPECT_FALSE(r.has_value());
}

TEST_F(SessionBrowserTest, NativeTypingOfTurkishTextThenTabFiresTheChangeHandler) {
  go(appURL(standin::kFormPage));
  auto st = typeNative(page(), "txtSahipAdi", "Çağrı Şükrü Öztürk\t", kWait);
  ASSERT_TRUE(st) << st.error().message();
  auto value = evalStr(session(), jsReadValue("txtSahipAdi"));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "Çağrı Şükrü Öztürk");
  EXPECT_EQ(eval(page(), "window.changes"),
            nlohmann::json::array({"txtSahipAdi=Çağrı Şükrü Öztürk"}));

  ASSERT_TRUE(typeNativeNoClear(page(), "txtTarih", "13.07", kWait));
  ASSERT_TRUE(typeNativeNoClear(page(), "txtTarih", ".2026\t", kWait));
  EXPECT_EQ(evalStr(session(), jsReadValue("txtTarih")).value_or(""), "13.07.2026");

  ASSERT_TRUE(typeNative(page(), "txtAciklama", "yeni açıklama", kWait));
  EXPECT_EQ(eval(page(), "document.getElementById('txtAciklama').value"), "yeni açıklama");

  EXPECT_FALSE(clickNative(page(), "yokAlan", 300ms));
  EXPECT_TRUE(waitReady(session(), "txtTarih", kWait));
  EXPECT_FALSE(waitReady(session(), "yokAlan", 300ms));
  EXPECT_EQ(marks(), (std::vector<std::string>{"hazır: txtTarih", "hazır ZAMAN AŞIMI: yokAlan"}));
}

TEST_F(SessionBrowserTest, PopupIsBoundByFragmentWatchedAndSeenClosing) {
  go(appURL(std::string(standin::kOpenerPage) + "?kapat=1000"));
  fireJS(page(), jsClickByID("btnAc"), "Aç");
  auto popup = bindPopup(session(), standin::kTestModal, kWait);
  ASSERT_TRUE(popup) << popup.error().message();
  ASSERT_TRUE(waitReadyIn(*popup, "txtAra", kWait));
  EXPECT_TRUE(popupOpen(session(), standin::kTestModal));
  EXPECT_EQ(verifyPopupField(session(), *popup, "txtAra"), std::optional<std::string>("Karabaş"));
  // Nothing left in the opener's slot: the next read finds no report.
  EXPECT_EQ(evalStr(session(), jsReadFieldProbe()).value_or(""), fieldProbeNone);

  auto missing = bindPopup(session(), "YokModalPage", 600ms);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "popup target bulunamadı (url'de \"YokModalPage\")");

  // The watch's own enabling is bounded and runs beside the flow; enable
  // first so that the test does not race it.
  ASSERT_TRUE(popup->page.enableNetwork(waitCtx()));
  struct Case {
    const char* label;
    bool click;
    bool hangs;
    std::chrono::milliseconds base, max;
    std::string logPart;
    std::string mark;
  };
  const Case cases[] = {
      {"ara", true, false, kWait, kWait, "[dryrun] ⏱ ara: sunucu yanıtı ", "ağ: ara"},
      {"sessiz", false, false, 500ms, 1s,
       "[dryrun] ⏱ sessiz: ağ olayı yok (500ms) — sabit beklemeye düşüldü", "ağ YOK: sessiz"},
      {"asılı", true, true, kWait, 2s,
       "[dryrun] ⏱ asılı: istek gitti ama 2.00s içinde tamamlanmadı — devam ediliyor",
       "ağ TAVAN: asılı"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    session().timer = std::make_unique<tourTimer>();
    server_->setScenario({.searchMs = 200, .searchHangs = c.hangs});
    base::testing::LogCapture log;
    auto watch = armPopupNetWatch(*popup, standin::kTestModal);
    if (c.click) fireJS(*popup, jsClickByID("btnAra"), "Ara");
    watch->wait(session(), c.label, c.base, c.max);
    EXPECT_EQ(log.starting(c.logPart).size(), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(marks(), std::vector<std::string>{c.mark});
  }

  session().timer = std::make_unique<tourTimer>();
  base::testing::LogCapture log;
  EXPECT_FALSE(waitPopupClosed(session(), standin::kTestModal, "açık", 500ms));
  EXPECT_TRUE(
      log.has("[dryrun] ⏱ açık: pencere 500ms sonunda hâlâ AÇIK (seçim yapılmamış olabilir)"));
  fireJS(*popup, jsClickByID("btnKapat"), "Kapat");
  EXPECT_TRUE(waitPopupClosed(session(), standin::kTestModal, "kapat", kWait));
  EXPECT_EQ(log.containing("[dryrun] ⏱ kapat: pencere ").size(), 1u);
  EXPECT_FALSE(popupOpen(session(), standin::kTestModal));
  EXPECT_EQ(marks(),
            (std::vector<std::string>{"pencere AÇIK kaldı: açık", "pencere kapandı: kapat"}));
}

TEST(WaitRowClosed, AnswersOnBlankOrAtTheDeadline) {
  int calls = 0;
  EXPECT_TRUE(waitRowClosed(
      [&] {
        ++calls;
        return std::string("  ");
      },
      10s));
  EXPECT_EQ(calls, 1);
  calls = 0;
  EXPECT_TRUE(waitRowClosed([&] { return ++calls < 3 ? "ctl00_row" : ""; }, kWait));
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(waitRowClosed([] { return std::string("ctl00_row"); }, 400ms));
}

}  // namespace
}  // namespace korvane::ministry
