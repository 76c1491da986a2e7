// Native input, popups and the network watch against headless Chromium and
// the stand-in.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "ministry/input.h"
#include "ministry/net_watch.h"
#include "ministry/page_ops.h"
#include "ministry/popup.h"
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

TEST_F(SessionBrowserTest, NativeTypingOfTurkishTextThenTabFiresTheChangeHandler) {
  go(appURL(standin::kFormPage));
  auto st = typeNative(page(), "txtSahipAdi", "Çağrı Şükrü Öztürk", kWait, AfterTyping::tab);
  ASSERT_TRUE(st) << st.error().message();
  auto value = evalStr(session(), jsReadValue("txtSahipAdi"));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "Çağrı Şükrü Öztürk");
  EXPECT_EQ(eval(page(), "window.changes"),
            nlohmann::json::array({"txtSahipAdi=Çağrı Şükrü Öztürk"}));

  ASSERT_TRUE(typeNativeNoClear(page(), "txtTarih", "13.07", kWait));
  ASSERT_TRUE(typeNativeNoClear(page(), "txtTarih", ".2026", kWait, AfterTyping::tab));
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
