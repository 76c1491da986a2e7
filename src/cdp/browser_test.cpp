// The client against real headless Chromium and local pages. One browser
// serves the whole suite; each test works on the suite's page.
#include "cdp/browser.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/testing/ports.h"
#include "cdp/errors.h"
#include "cdp/test_server.h"
#include "cdp/test_util.h"

namespace korvane::cdp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kWait;
using testing::waitCtx;

const char* kIndex =
    R"html(<!doctype html><meta charset="utf-8"><title>Ana Sayfa</title><p id="t">Merhaba</p>)html";

const char* kClick = R"html(<!doctype html><meta charset="utf-8"><title>Tık</title>
<div style="height:2000px">uzun sayfa</div>
<button id="btn" style="width:120px;height:40px" onclick="window.clicks=(window.clicks||0)+1;
 window.trusted=event.isTrusted; document.getElementById('out').textContent='Tıklandı '+window.clicks">Bas</button>
<p id="out"></p>)html";

const char* kForm = R"html(<!doctype html><meta charset="utf-8"><title>Form</title>
<form id="f" onsubmit="window.submits = (window.submits || 0) + 1; return false">
<input id="name"><input id="second"><textarea id="note"></textarea></form>
<script>
window.changes = [];
window.keys = [];
document.getElementById('name').addEventListener('change', e => changes.push(e.target.value));
document.addEventListener('keydown', e => { if (e.key.length > 1) keys.push(e.key); });
</script>)html";

// A layer over the button, as an open drop-down lies over a form.
const char* kCovered = R"html(<!doctype html><meta charset="utf-8"><title>Örtülü</title>
<button id="btn" style="width:120px;height:40px" onclick="window.clicks=(window.clicks||0)+1">Bas</button>
<div id="layer" style="position:fixed;top:0;left:0;width:100%;height:100%"
 onclick="window.layerClicks=(window.layerClicks||0)+1"></div>)html";

const char* kDialog = R"html(<!doctype html><meta charset="utf-8"><title>Kutu</title>
<button id="ask" onclick="window.answer = confirm('Kaydı silmek istiyor musunuz? ğüşiöç')">Sil</button>)html";

const char* kLeave = R"html(<!doctype html><meta charset="utf-8"><title>Ayrılma</title>
<input id="f">
<script>
window.onbeforeunload = e => { e.preventDefault(); e.returnValue = ''; };
</script>)html";

const char* kOpener = R"html(<!doctype html><meta charset="utf-8"><title>Açan</title>
<button id="open" onclick="window.pop = window.open('/child.html?x=1', 'pop', 'width=600,height=400')">Aç</button>)html";

const char* kChild =
    R"html(<!doctype html><meta charset="utf-8"><title>Çocuk Pencere</title><input id="v" value="Ayşe">)html";

const char* kDownload =
    R"html(<!doctype html><meta charset="utf-8"><title>İndir</title><a id="dl" href="/rapor.csv">rapor</a>)html";

const char* kCsv = "tarih;sonuç\n2026-07-13;Gül\n";

class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing::TestServer();
    server_->page("/index.html", "text/html", kIndex);
    server_->page("/gone.html", "text/html", "<p>bulunamadı</p>", 404);
    server_->page("/click.html", "text/html", kClick);
    server_->page("/form.html", "text/html", kForm);
    server_->page("/covered.html", "text/html", kCovered);
    server_->page("/dialog.html", "text/html", kDialog);
    server_->page("/leave.html", "text/html", kLeave);
    server_->page("/opener.html", "text/html", kOpener);
    server_->page("/child.html", "text/html", kChild);
    server_->page("/download.html", "text/html", kDownload);
    server_->page("/api/data", "application/json", R"({"ad":"Gül","sayi":3})");
    server_->attachment("/rapor.csv", "rapor.csv", kCsv);
    profile_ = new std::string(testing::scratchDir("profile"));
    auto b = Browser::Launch(waitCtx(), testing::testLaunchOptions(*profile_));
    ASSERT_TRUE(b) << b.error().message();
    browser_ = b->release();
    auto p = browser_->firstPage(waitCtx());
    ASSERT_TRUE(p) << p.error().message();
    page_ = new Page(*p);
  }

  static void TearDownTestSuite() {
    delete page_;
    platform::Pid pid = browser_ ? browser_->pid() : 0;
    delete browser_;  // closes it
    if (pid != 0) {
      EXPECT_FALSE(platform::alive(pid));
      EXPECT_EQ(testing::leftoversOf(*profile_), std::vector<platform::Pid>{});
    }
    std::filesystem::remove_all(*profile_);
    delete profile_;
    delete server_;
  }

  void SetUp() override { ASSERT_NE(page_, nullptr); }

  void go(const std::string& path) {
    auto s = page().navigate(waitCtx(), server_->url(path));
    ASSERT_TRUE(s) << s.error().message();
  }

  static Page& page() { return *page_; }
  static Browser& browser() { return *browser_; }

  static testing::TestServer* server_;
  static Browser* browser_;
  static Page* page_;
  static std::string* profile_;
};

testing::TestServer* BrowserTest::server_ = nullptr;
Browser* BrowserTest::browser_ = nullptr;
Page* BrowserTest::page_ = nullptr;
std::string* BrowserTest::profile_ = nullptr;

TEST_F(BrowserTest, NavigateWaitsForLoadAndLandsOnTheAddress) {
  go("/index.html");
  auto url = page().url(waitCtx());
  ASSERT_TRUE(url) << url.error().message();
  EXPECT_EQ(*url, server_->url("/index.html"));
  auto text = page().evaluateString(waitCtx(), "document.getElementById('t').textContent");
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Merhaba");  // the document was loaded when navigate returned
}

TEST_F(BrowserTest, RefusedNavigationReportsTheBrowsersErrorText) {
  struct Case {
    std::string url;
    std::string errorText;  // empty: success
  };
  const Case cases[] = {
      {fmt::format("http://127.0.0.1:{}/", base::testing::freeLoopbackPort()),
       "net::ERR_CONNECTION_REFUSED"},
      {"http://127.0.0.1:9/", "net::ERR_UNSAFE_PORT"},
      {server_->url("/gone.html"), ""},  // an HTTP error page is still a page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto s = page().navigate(waitCtx(), c.url);
    if (c.errorText.empty()) {
      EXPECT_TRUE(s) << s.error().message();
    } else {
      ASSERT_FALSE(s);
      EXPECT_TRUE(s.error().is(ErrNavigation));
      EXPECT_EQ(s.error().message(), c.errorText);
    }
  }
}

TEST_F(BrowserTest, EvaluateReturnsValuesByValue) {
  go("/index.html");
  struct Case {
    std::string expression;
    bool awaitPromise;
    json want;
  };
  const Case cases[] = {
      {"'ğüşıöç' + ' İ' + '\\u{1F600}'", false, "ğüşıöç İ\xF0\x9F\x98\x80"},
      {"document.title === 'Ana Sayfa'", false, true},
      {"({ad: 'Ayşe', liste: [1, 2.5, null]})", false,
       json{{"ad", "Ayşe"}, {"liste", {1, 2.5, nullptr}}}},
      {"undefined", false, nullptr},
      {"fetch('/api/data').then(r => r.json()).then(j => j.ad + j.sayi)", true, "Gül3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    auto v = page().evaluate(waitCtx(), c.expression, {.awaitPromise = c.awaitPromise});
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(*v, c.want);
  }
  auto b = page().evaluateBool(waitCtx(), "1 < 2");
  ASSERT_TRUE(b);
  EXPECT_TRUE(*b);
}

TEST_F(BrowserTest, ScriptFailuresAreErrorsWithTheExceptionText) {
  go("/index.html");
  struct Case {
    std::string expression;
    bool awaitPromise;
    base::Error want;
    std::string text;  // contained in the message
  };
  const Case cases[] = {
      {"throw new Error('bozuk kayıt')", false, ErrScriptException, "Error: bozuk kayıt"},
      {"tanimsizIsim + 1", false, ErrScriptException,
       "ReferenceError: tanimsizIsim is not defined"},
      {"Promise.reject(new Error('reddedildi'))", true, ErrScriptException, "Error: reddedildi"},
      {"42", false, ErrValueType, "script value is number, not text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    auto v = page().evaluateString(waitCtx(), c.expression, {.awaitPromise = c.awaitPromise});
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().is(c.want));
    EXPECT_NE(v.error().message().find(c.text), std::string::npos) << v.error().message();
  }
}

TEST_F(BrowserTest, NativeClickScrollsToTheElementAndFiresATrustedClick) {
  go("/click.html");
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(page().click(waitCtx(), "#btn"));
    auto out = page().evaluateString(waitCtx(), "document.getElementById('out').textContent");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, fmt::format("Tıklandı {}", n));
  }
  auto trusted = page().evaluateBool(waitCtx(), "window.trusted && window.scrollY > 0");
  ASSERT_TRUE(trusted);
  EXPECT_TRUE(*trusted);
  auto missing = page().click(base::Context::Background().WithTimeout(1s), "#yok");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(base::ErrDeadlineExceeded));
}

TEST_F(BrowserTest, TypedTurkishTextThenTabFiresChangeAndMovesFocus) {
  go("/form.html");
  ASSERT_TRUE(page().click(waitCtx(), "#name"));
  auto s = page().typeText(waitCtx(), "ğüşıöç İ");
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_TRUE(page().pressKey(waitCtx(), Key::Tab));
  auto state = page().evaluate(waitCtx(), "({changes, focus: document.activeElement.id})");
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ((*state)["changes"], json::array({"ğüşıöç İ"}));
  EXPECT_EQ((*state)["focus"], "second");

  // Backspace removes one character; insertText and setValue fill directly.
  ASSERT_TRUE(page().insertText(waitCtx(), "Çelik"));
  ASSERT_TRUE(page().pressKey(waitCtx(), Key::Backspace));
  ASSERT_TRUE(page().setValue(waitCtx(), "#name", "Ayşe"));
  auto values = page().evaluate(
      waitCtx(),
      "[document.getElementById('name').value, document.getElementById('second').value]");
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, json::array({"Ayşe", "Çeli"}));
  EXPECT_FALSE(page().setValue(waitCtx(), "#yok", "x"));
}

// Text from outside never becomes a key: no Enter submits the form, no Tab
// moves the rest of the text into the next field.
TEST_F(BrowserTest, ControlCharactersInTypedTextAreTypedAsBlanks) {
  const std::string hostile =
      "a\rb\nc\td\x7f"
      "e\xc2\x85"
      "f\x1b";
  for (const char* id : {"#name", "#note"}) {
    SCOPED_TRACE(id);
    go("/form.html");
    ASSERT_TRUE(page().click(waitCtx(), id));
    ASSERT_TRUE(page().typeText(waitCtx(), hostile));
    auto state = page().evaluate(
        waitCtx(), std::string("({value: document.querySelector('") + id +
                       "').value, focus: document.activeElement.id, submits: window.submits || 0, "
                       "keys})");
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_EQ((*state)["value"], "a b c d e f ");
    EXPECT_EQ((*state)["focus"], std::string(id + 1));
    EXPECT_EQ((*state)["submits"], 0);
    EXPECT_EQ((*state)["keys"], json::array());
  }
}

TEST_F(BrowserTest, NativeClickRefusesAPointCoveredByAnotherElement) {
  go("/covered.html");
  auto st = page().click(base::Context::Background().WithTimeout(kWait), "#btn");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "#btn tıklama noktasında başka öğe var: div#layer");
  auto clicks = page().evaluate(waitCtx(), "[window.clicks || 0, window.layerClicks || 0]");
  ASSERT_TRUE(clicks);
  EXPECT_EQ(*clicks, json::array({0, 0}));
  ASSERT_TRUE(page().evaluate(waitCtx(), "document.getElementById('layer').remove(), true"));
  EXPECT_TRUE(page().click(waitCtx(), "#btn"));
}

TEST_F(BrowserTest, ConfirmDialogIsAnsweredFromItsEvent) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    go("/dialog.html");
    std::mutex mu;
    DialogInfo seen;
    std::promise<bool> closed;
    auto onOpen = page().onDialog([&](const DialogInfo& d) {
      {
        std::lock_guard lock(mu);
        seen = d;
      }
      EXPECT_TRUE(page().handleDialog(waitCtx(), accept));
    });
    auto onClose =
        page().onDialogClosed([&](bool result, const std::string&) { closed.set_value(result); });
    // The click's release has no reply until the dialog is answered.
    auto s = page().click(waitCtx(), "#ask");
    ASSERT_TRUE(s) << s.error().message();
    auto f = closed.get_future();
    ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(f.get(), accept);
    auto answer = page().evaluateBool(waitCtx(), "window.answer");
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, accept);
    std::lock_guard lock(mu);
    EXPECT_EQ(seen.type, "confirm");
    EXPECT_EQ(seen.message, "Kaydı silmek istiyor musunuz? ğüşiöç");
  }
}

TEST_F(BrowserTest, BeforeUnloadDialogHoldsTheNavigationUntilAnswered) {
  struct Case {
    bool accept;
    std::string landing;  // path the page is on afterwards
  };
  const Case cases[] = {{false, "/leave.html"}, {true, "/index.html"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    go("/leave.html");
    // The page asks before leaving only after a person has used it.
    ASSERT_TRUE(page().click(waitCtx(), "#f"));
    ASSERT_TRUE(page().insertText(waitCtx(), "değişti"));
    std::promise<std::string> type;
    auto onOpen = page().onDialog([&](const DialogInfo& d) {
      type.set_value(d.type);
      EXPECT_TRUE(page().handleDialog(waitCtx(), c.accept));
    });
    auto s = page().navigate(waitCtx(), server_->url("/index.html"));
    auto f = type.get_future();
    ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(f.get(), "beforeunload");
    if (c.accept) {
      EXPECT_TRUE(s) << s.error().message();
    } else {
      ASSERT_FALSE(s);
      EXPECT_TRUE(s.error().is(ErrNavigation));
      EXPECT_EQ(s.error().message(), "net::ERR_ABORTED");
    }
    auto url = page().url(waitCtx());
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, server_->url(c.landing));
    // A page that stayed would ask again at the next navigation.
    ASSERT_TRUE(page().evaluate(waitCtx(), "window.onbeforeunload = null"));
  }
}

TEST_F(BrowserTest, PopupWindowIsAttachedReadWatchedAndClosed) {
  go("/opener.html");
  ASSERT_TRUE(page().click(waitCtx(), "#open"));
  auto ctx = waitCtx();
  std::optional<TargetInfo> popup;
  while (!popup) {
    auto list = browser().pages(ctx);
    ASSERT_TRUE(list) << list.error().message();
    for (const auto& t : *list) {
      if (t.url.find("/child.html?x=1") != std::string::npos) popup = t;
    }
    if (!popup) {
      ASSERT_TRUE(ctx.sleepFor(100ms)) << "no popup target";
    }
  }
  EXPECT_EQ(popup->openerId, page().targetId());
  auto p = browser().attach(waitCtx(), popup->targetId);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE(p->waitFor(waitCtx(), "document.readyState === 'complete'"));
  auto read = p->evaluate(waitCtx(),
                          "[document.title, document.getElementById('v').value, !!window.opener]");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, json::array({"Çocuk Pencere", "Ayşe", true}));

  // Network events of the popup: the request, its response, its end.
  ASSERT_TRUE(p->enableNetwork(waitCtx()));
  std::mutex mu;
  std::string requestId, requestUrl, fragment, finishedId;
  int status = 0;
  std::promise<void> finished;
  auto onReq = p->onRequest([&](const RequestInfo& r) {
    if (r.url.find("/api/data") == std::string::npos) return;
    std::lock_guard lock(mu);
    requestId = r.requestId;
    requestUrl = r.url;
    fragment = r.urlFragment;
  });
  auto onResp = p->onResponse([&](const ResponseInfo& r) {
    std::lock_guard lock(mu);
    if (r.requestId == requestId) status = r.status;
  });
  auto onDone = p->onLoadingFinished([&](const std::string& id) {
    std::lock_guard lock(mu);
    if (id == requestId && finishedId.empty()) {
      finishedId = id;
      finished.set_value();
    }
  });
  auto got = p->evaluateString(waitCtx(), "fetch('/api/data?ad=Gül#kısım').then(r => r.text())",
                               {.awaitPromise = true});
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(finished.get_future().wait_for(kWait), std::future_status::ready);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(requestUrl, server_->url("/api/data?ad=G%C3%BCl"));
    EXPECT_EQ(fragment, "#k%C4%B1s%C4%B1m");
    EXPECT_EQ(status, 200);
  }

  ASSERT_TRUE(p->close(waitCtx()));
  ASSERT_TRUE(page().waitFor(waitCtx(), "window.pop.closed"));
  auto left = browser().pages(waitCtx());
  ASSERT_TRUE(left);
  for (const auto& t : *left)
    EXPECT_NE(t.targetId, popup->targetId);
}

TEST_F(BrowserTest, DownloadLandsInTheDownloadDirectory) {
  std::string dir = testing::scratchDir("download");
  ASSERT_TRUE(browser().setDownloadBehavior(waitCtx(), {.downloadPath = dir}));
  std::mutex mu;
  DownloadBegin begin;
  std::promise<DownloadProgress> done;
  auto onBegin = browser().onDownloadWillBegin([&](const DownloadBegin& b) {
    std::lock_guard lock(mu);
    begin = b;
  });
  bool reported = false;
  auto onProgress = browser().onDownloadProgress([&](const DownloadProgress& p) {
    if (p.state == "inProgress" || reported) return;
    reported = true;
    done.set_value(p);
  });
  go("/download.html");
  ASSERT_TRUE(page().click(waitCtx(), "#dl"));
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
  DownloadProgress p = f.get();
  EXPECT_EQ(p.state, "completed");
  std::lock_guard lock(mu);
  EXPECT_EQ(begin.suggestedFilename, "rapor.csv");
  EXPECT_EQ(p.guid, begin.guid);
  std::string path = dir + "/" + begin.guid;  // "allowAndName" names the file by its guid
  std::ifstream in(path, std::ios::binary);
  std::stringstream body;
  body << in.rdbuf();
  EXPECT_EQ(body.str(), kCsv);
  std::filesystem::remove_all(dir);
}

TEST_F(BrowserTest, ScreenshotIsAPngOfTheViewportOrTheWholePage) {
  go("/click.html");
  auto readSize = [](const std::string& png) {
    // The IHDR chunk right after the signature holds width and height.
    auto be32 = [&](size_t at) {
      return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
             (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    return std::pair{be32(16), be32(20)};
  };
  auto shot = page().screenshot(waitCtx());
  ASSERT_TRUE(shot) << shot.error().message();
  ASSERT_GT(shot->size(), 24u);
  EXPECT_EQ(shot->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto [w, h] = readSize(*shot);
  EXPECT_EQ(w, 1280u);
  auto full = page().screenshot(waitCtx(), {.fullPage = true});
  ASSERT_TRUE(full) << full.error().message();
  auto [fw, fh] = readSize(*full);
  EXPECT_GT(fw, 1000u);  // the content width, without the scroll bar
  EXPECT_GT(fh, 2000u);  // the page is taller than its window
  EXPECT_LT(h, 2000u);
}

TEST_F(BrowserTest, CancellingTheContextEndsAWaitingCallAndThePageStaysUsable) {
  go("/index.html");
  auto ctx = base::Context::Background().WithTimeout(kWait).WithCancel();
  auto never = std::async(std::launch::async, [&] {
    return page().evaluate(ctx, "new Promise(() => {})", {.awaitPromise = true});
  });
  ctx.Cancel();
  auto r = never.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(base::ErrCanceled));
  auto next = page().evaluateString(waitCtx(), "document.title");
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(*next, "Ana Sayfa");

  auto waitCtx2 = base::Context::Background().WithTimeout(300ms);
  auto cond = page().waitFor(waitCtx2, "window.hicGelmeyen === true");
  ASSERT_FALSE(cond);
  EXPECT_TRUE(cond.error().is(base::ErrDeadlineExceeded));
}

// The extra-switches seam: a switch's value may hold spaces, so only white
// space followed by "--" separates switches.
TEST(BrowserArgs, SplitOnlyAtWhiteSpaceBeforeTwoDashes) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"--a", {"--a"}},
      {"--host-resolver-rules=MAP * 127.0.0.1:8443 --ignore-certificate-errors-spki-list=abc+/=",
       {"--host-resolver-rules=MAP * 127.0.0.1:8443",
        "--ignore-certificate-errors-spki-list=abc+/="}},
      {"  --a=x  \t\n --b  ", {"--a=x", "--b"}},
      {"--a=x--b", {"--a=x--b"}},              // no white space before the dashes
      {"--a=one -b two", {"--a=one -b two"}},  // a single dash does not start a switch
      {"--rules=MAP a 1, MAP b 2\t--c", {"--rules=MAP a 1, MAP b 2", "--c"}},
      {"stray --a", {"--a"}},  // text before the first switch is no switch
      {"-- --a", {"--a"}},     // a bare "--" is dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitBrowserArgs(c.text), c.want);
  }
}

// The agent's browsers speak over their pipe only; the seam cannot open a
// DevTools port.
TEST(BrowserArgs, SwitchesThatOpenADevToolsPortAreRefused) {
  struct Case {
    std::string sw;
    bool allowed;
  };
  const Case cases[] = {
      {"--host-resolver-rules=MAP * 127.0.0.1:8443", true},
      {"--ignore-certificate-errors-spki-list=abc=", true},
      {"--remote-debugging-port=9222", false},
      {"--remote-debugging-address=0.0.0.0", false},
      {"--remote-debugging-pipe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sw);
    EXPECT_EQ(browserArgAllowed(c.sw), c.allowed);
  }
}

}  // namespace
}  // namespace korvane::cdp
