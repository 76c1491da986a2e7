// Postback waits, the application check and page readings against headless
// Chromium and the stand-in.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "ministry/errors.h"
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

}  // namespace
}  // namespace korvane::ministry
