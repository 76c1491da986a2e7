// The console page in headless Chromium against an in-process console.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cdp/page.h"
#include "outbox/refused.h"
#include "outbox/results.h"
#include "webui/agent_header.h"
#include "webui/page_browser_fixture.h"

namespace korvane::webui {
namespace {

using nlohmann::json;
using testing::ConsolePageTest;
using testing::ConsoleSetup;

config::DeviceConfig passiveDevice(std::string name) {
  return {std::move(name), "mindray-hematology", "127.0.0.1", 5100, "passive", {}};
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string jsText(const std::string& s) {
  return cdp::jsString(s);
}

TEST_F(ConsolePageTest, FragmentAndTaskStateChooseTheTab) {
  struct Case {
    const char* fragment;
    bool installed;
    const char* wantTab;
    bool setupButton;
  };
  const Case cases[] = {
      {"#ayarlar", true, "ayarlar", false}, {"#ayarlar", false, "ayarlar", true},
      {"", false, "kurulum", true},         {"", true, "panel", false},
      {"#kurulum", true, "panel", false},  // stale: setup is not needed
      {"#kesif", true, "kesif", false},     {"#bilinmeyen", true, "panel", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fragment) + (c.installed ? " installed" : " not installed"));
    stopConsole();
    startConsole({.installed = c.installed, .devices = {passiveDevice("BC-5000")}});
    open(c.fragment);
    EXPECT_EQ(js("S.tab"), c.wantTab);
    EXPECT_EQ(js("location.hash"), std::string("#") + c.wantTab);
    for (const char* tab : {"kurulum", "panel", "kesif", "ayarlar"}) {
      SCOPED_TRACE(tab);
      // Only the open view is displayed, grid layout or not.
      EXPECT_EQ(js(fmt::format("getComputedStyle(document.getElementById('view-{}')).display "
                               "!== 'none'",
                               tab)),
                std::string(tab) == c.wantTab);
    }
    EXPECT_EQ(js("!document.querySelector('#tabs button[data-tab=kurulum]').hidden"),
              c.setupButton);
  }
  // A later change of the fragment (back button, bookmark) shows its tab.
  js("location.hash = '#ayarlar'");
  waitJs("S.tab === 'ayarlar'");
  js("history.back()");
  waitJs("S.tab === 'panel'");
}

TEST_F(ConsolePageTest, SavingRefusesDevicesItCannotRunAndSendsNothing) {
  struct Case {
    const char* name;
    std::string typedName;
    std::string want;
  };
  const Case cases[] = {
      {"lis without IP", "Cube", "\"Cube\" Mod A için IP gerekli."},
      {"no name", "", "Her cihaza ad verin."},
  };
  startConsole({.devices = {passiveDevice("BC-5000")}});
  const std::string before = slurp(cfgPath_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open("#ayarlar");
    waitJs("document.querySelectorAll('#deviceEditor .device').length === 1");
    click("#btnAddDevice");
    waitJs("document.querySelectorAll('#deviceEditor .device').length === 2");
    // A new device is a LIS device with no IP.
    EXPECT_EQ(js("S.devices[1]"), json::parse(R"({"name": "", "driver": "mindray-hematology",
      "ip": "", "port": 5100, "mode": "lis", "korvane_device_ids": []})"));
    if (!c.typedName.empty()) {
      click("#deviceEditor .device:last-child .dev-name");
      ASSERT_TRUE(page_.insertText(cdp::testing::waitCtx(), c.typedName));
    }
    click("#btnSave");
    waitJs("document.getElementById('saveMsg').textContent !== ''");
    EXPECT_EQ(js("document.getElementById('saveMsg').textContent"), c.want);
    // The check runs before any request, so none can still be on its way.
    EXPECT_TRUE(sentTo("POST", "/api/config").empty());
    EXPECT_EQ(js("S.tab"), "ayarlar");
  }
  EXPECT_EQ(slurp(cfgPath_), before);
}

TEST_F(ConsolePageTest, SavingAValidDeviceListPostsItAndReturnsToThePanel) {
  startConsole({.devices = {passiveDevice("BC-5000")}});
  open("#ayarlar");
  // The mapping check boxes come from the server's device list.
  waitJs("document.querySelectorAll('#deviceEditor .map input').length === 2");
  click("#btnAddDevice");
  click("#deviceEditor .device:last-child .dev-name");
  ASSERT_TRUE(page_.insertText(cdp::testing::waitCtx(), "  Cube "));
  click("#deviceEditor .device:last-child .dev-ip");
  ASSERT_TRUE(page_.insertText(cdp::testing::waitCtx(), "127.0.0.2"));
  click("#deviceEditor .device:last-child .map input");
  click("#btnSave");
  waitJs("S.tab === 'panel'");
  auto posts = sentTo("POST", "/api/config");
  ASSERT_EQ(posts.size(), 1u);
  ASSERT_TRUE(posts[0].body);
  auto body = json::parse(*posts[0].body);
  EXPECT_EQ(body["api_key"], "");  // an empty key keeps the stored one
  ASSERT_EQ(body["devices"].size(), 2u);
  EXPECT_EQ(body["devices"][1], json::parse(R"({"name": "Cube", "driver": "mindray-hematology",
    "ip": "127.0.0.2", "port": 5100, "mode": "lis", "korvane_device_ids": ["dev-1"]})"));
  auto saved = config::Load(cfgPath_);
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_EQ(saved->Devices.size(), 2u);
  EXPECT_EQ(saved->Devices[1].Name, "Cube");
  EXPECT_EQ(saved->APIKey, "klab_live_0123456789abcdef");
}

TEST_F(ConsolePageTest, DiscoveredAnalyzerIsAddedToTheDeviceList) {
  startConsole({.devices = {passiveDevice("BC-5000")}});
  open("#kesif");
  waitJs("document.querySelectorAll('#sniffDevices tr').length === 1");
  click("#sniffDevices button");
  waitJs("S.tab === 'ayarlar' && S.devices.length === 2");
  EXPECT_EQ(js("S.devices[1]"), json::parse(R"({"name": "", "driver": "auto", "ip": "127.0.0.1",
    "port": 6000, "mode": "lis", "korvane_device_ids": []})"));
  EXPECT_EQ(js("document.getElementById('addedNote').textContent"),
            "Keşiften cihaz eklendi (sürücü: Otomatik) — ad verip Kaydet'e basın.");
  // Nothing is saved until staff press save.
  EXPECT_TRUE(sentTo("POST", "/api/config").empty());
}

TEST_F(ConsolePageTest, WizardSavesAValidatedConnection) {
  startConsole({.installed = false, .devices = {passiveDevice("BC-5000")}});
  // A console whose stored key the server refuses: the first step stays open.
  auto refuse = standins::failWith(401, R"({"error": "geçersiz anahtar"})");
  refuse.times = 0;  // until cleared
  clinic_.script("GET", "/api/lab/devices", refuse);
  open("");
  ASSERT_EQ(js("S.tab"), "kurulum");
  waitJs("document.getElementById('wizConnect') !== null");
  click("#wizServer");
  ASSERT_TRUE(
      page_.evaluate(cdp::testing::waitCtx(), "document.getElementById('wizServer').select()"));
  ASSERT_TRUE(page_.insertText(cdp::testing::waitCtx(), clinic_.baseURL()));
  click("#wizKey");
  ASSERT_TRUE(page_.insertText(cdp::testing::waitCtx(), "klab_live_yeni_anahtar"));
  clinic_.clearScripts();  // the server takes the new key
  click("#wizConnect");
  waitJs("S.wiz.conn === 'ok'");
  auto validate = sentTo("POST", "/api/validate");
  ASSERT_EQ(validate.size(), 1u);
  EXPECT_EQ(json::parse(validate[0].body.value_or("null")),
            json({{"server_url", clinic_.baseURL()}, {"api_key", "klab_live_yeni_anahtar"}}));
  auto saved = config::Load(cfgPath_);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->APIKey, "klab_live_yeni_anahtar");
  ASSERT_EQ(saved->Devices.size(), 1u);  // the existing devices are kept
  EXPECT_EQ(saved->Devices[0].Name, "BC-5000");
  // The task step is open now that the connection is done.
  waitJs("!document.getElementById('wizTask').disabled");
}

TEST_F(ConsolePageTest, ParslabBoxSendsOnlyEnabledAndInterval) {
  startConsole({});
  open("#ayarlar");
  waitJs("!document.getElementById('parslabCard').hidden && S.parslab");
  EXPECT_EQ(js("document.getElementById('plEnabled').checked"), false);
  click("#plEnabled");
  waitJs(
      "document.getElementById('parslabStatus').textContent.includes('çalışıyor') || "
      "document.getElementById('parslabStatus').textContent.includes('beklemede')");
  auto posts = sentTo("POST", "/api/parslab/config");
  ASSERT_EQ(posts.size(), 1u);
  ASSERT_TRUE(posts[0].body);
  EXPECT_EQ(json::parse(*posts[0].body), json::parse(R"({"enabled": true, "poll_minutes": 15})"));
  auto handed = parslab_->handed();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_TRUE(handed[0].Enabled);
  EXPECT_EQ(handed[0].PollMinutes, 15);
  EXPECT_EQ(handed[0].Backfill, 0);
}

TEST_F(ConsolePageTest, ParslabTestButtonIsDownOnlyWhileItsOwnTestRuns) {
  // The worker runs (as it always does once enabled); a test may overlap it.
  parslab_->setRunning(true);
  parslab_->holdTests(true);
  startConsole({});
  open("#ayarlar");
  waitJs("!document.getElementById('parslabCard').hidden && S.parslab && S.parslab.running");
  EXPECT_EQ(js("document.getElementById('btnPlTest').disabled"), false);
  click("#btnPlTest");
  waitJs("document.getElementById('btnPlTest').disabled");
  EXPECT_EQ(js("document.getElementById('plMsg').textContent"),
            "Bağlanılıyor… (ilk seferde 1 dakika kadar sürebilir)");
  parslab_->holdTests(false);
  waitJs("document.getElementById('plMsg').textContent === 'Bağlantı başarılı — 42 test okundu.'");
  EXPECT_EQ(js("document.getElementById('btnPlTest').disabled"), false);
  EXPECT_EQ(parslab_->tests(), 1);
}

TEST_F(ConsolePageTest, NpcapBannerKeepsItsMessageAcrossTicks) {
  startConsole({.devices = {passiveDevice("BC-5000")}});
  open("#panel");
  waitJs("!document.getElementById('npcapBanner').hidden");
  click("#bannerInstall");
  waitJs("document.getElementById('bannerMsg').textContent.startsWith('İndirilemedi')");
  const json msg = js("document.getElementById('bannerMsg').textContent");
  EXPECT_EQ(msg, "İndirilemedi (bağlantı yok). Manuel indir");
  EXPECT_EQ(js("document.querySelector('#bannerMsg a').href"), std::string(NpcapURL));
  js("document.getElementById('npcapBanner').firstChild.dataset.mark = 'aynı'");
  // Two more ticks.
  const std::string polls =
      fmt::format("performance.getEntriesByName({}).length", jsText(origin() + "/api/status"));
  const int before = js(polls).get<int>();
  waitJs(fmt::format("{} >= {}", polls, before + 2));
  waitJs("S.status && !document.getElementById('npcapBanner').hidden");
  EXPECT_EQ(js("document.getElementById('bannerMsg').textContent"), msg);
  EXPECT_EQ(js("document.getElementById('npcapBanner').firstChild.dataset.mark"), "aynı");
}

TEST_F(ConsolePageTest, OutsideTextIsShownAsTextAndRunsNothing) {
  const std::string payload = "<img src=x onerror=\"window.pwned=1\">";
  startConsole({.devices = {passiveDevice(payload)}});
  server_->Store->RecordResult(payload, payload, "matched", 12, 1, payload);
  server_->Store->Write("2026/12/15 08:00:00 [" + payload + "] " + payload);
  open("#panel");
  const std::string has = fmt::format(".textContent.includes({})", jsText(payload));
  waitJs("document.getElementById('devices')" + has);
  waitJs("document.getElementById('messages')" + has);
  waitJs("document.getElementById('log')" + has);
  js("location.hash = '#ayarlar'");
  waitJs("[...document.querySelectorAll('#deviceEditor .dev-name')].some(i => i.value === " +
         jsText(payload) + ")");
  // Nothing became markup: the only image is the logo, no script ran, and
  // nothing asked for the image "x".
  EXPECT_EQ(js("document.querySelectorAll('img').length"), 1);
  EXPECT_EQ(js("typeof window.pwned"), "undefined");
  for (const auto& s : sent())
    EXPECT_NE(s.url, origin() + "/x");
}

TEST_F(ConsolePageTest, OpenIncidentsMakeTheBannerAndTheHistoryListsAll) {
  const std::string payload = "<img src=x onerror=\"window.pwned=1\">";
  auto t = incidents::Time(std::chrono::hours(24 * 20600));
  auto tracker =
      std::make_shared<incidents::Tracker>(incidents::Options{.now = [&t] { return t; }});
  // One device's link down for eleven minutes, one fetcher failure closed.
  tracker->DeviceDown(payload, "connection refused");
  t += std::chrono::minutes(11);
  tracker->DeviceDown(payload, "connection refused");
  tracker->DeviceDown(payload, "connection refused");
  tracker->ParslabCycle(3, "giriş reddedildi");
  t += std::chrono::minutes(2);
  tracker->ParslabCycle(0, "");
  startConsole({.devices = {passiveDevice("BC-5000")}, .incidents = tracker});
  open("#ayarlar");  // the banner shows on every tab

  waitJs("!document.getElementById('incidentBanner').hidden");
  EXPECT_EQ(js("document.querySelectorAll('#incidentBanner .incident').length"), 1);
  const std::string banner = js("document.getElementById('incidentBanner').textContent");
  EXPECT_TRUE(banner.starts_with("⚠ Cihaz bağlantısı yok: " + payload + " — ")) << banner;
  EXPECT_NE(banner.find("1 kez yinelendi"), std::string::npos) << banner;

  js("location.hash = '#panel'");
  waitJs("document.querySelectorAll('#incidentHistory tr').length === 2");
  EXPECT_TRUE(js("document.getElementById('noIncidents').hidden").get<bool>());
  // Newest first: the fetcher's, closed after two minutes, then the open one.
  EXPECT_EQ(js("document.querySelector('#incidentHistory tr td:nth-child(2)').textContent"),
            "ParsLab rapor çekimi başarısız");
  const std::string closed =
      js("document.querySelector('#incidentHistory tr td:nth-child(5)').textContent");
  EXPECT_TRUE(closed.starts_with("Kapandı ")) << closed;
  EXPECT_TRUE(closed.ends_with("(süre 2 dk 0 sn)")) << closed;
  EXPECT_EQ(js("document.querySelector('#incidentHistory tr:nth-child(2) td:nth-child(5)')"
               ".textContent"),
            "Açık");
  screenshot("console-incidents");

  // Outside text stayed text: the logo is the only image and no script ran.
  EXPECT_EQ(js("document.querySelectorAll('img').length"), 1);
  EXPECT_EQ(js("typeof window.pwned"), "undefined");

  // Once nothing is open the banner goes away.
  tracker->DeviceConnected(payload);
  waitJs("document.getElementById('incidentBanner').hidden");
}

TEST_F(ConsolePageTest, PageOfAnotherOriginCannotCallAPostRoute) {
  startConsole({.devices = {passiveDevice("BC-5000")}});
  ASSERT_EQ(running_->get("/api/status").json()["workers_running"], true);
  clinic_.setRoute("GET", "/baska", [](const standins::RecordedRequest&) {
    return standins::Answer{200, "<!doctype html><title>başka</title>", "text/html"};
  });
  auto ctx = cdp::testing::waitCtx();
  open("#panel");
  ASSERT_TRUE(page_.navigate(ctx, clinic_.baseURL() + "/baska"));
  const std::string target = jsText(origin() + "/api/control");
  const std::string attempts = fmt::format(R"((async () => {{
    const out = [];
    const tries = [
      {{method: "POST", headers: {{"{0}": "{1}", "Content-Type": "application/json"}},
        body: '{{"action":"stop"}}'}},
      {{method: "POST", headers: {{"Content-Type": "application/json"}}, body: '{{"action":"stop"}}'}},
      {{method: "POST", mode: "no-cors", headers: {{"Content-Type": "text/plain"}},
        body: '{{"action":"stop"}}'}},
    ];
    for (const t of tries) {{
      try {{
        const r = await fetch({2}, t);
        out.push(r.type + " " + r.status);
      }} catch (e) {{
        out.push("refused");
      }}
    }}
    return out;
  }})())",
                                           AgentHeaderName, AgentHeaderValue, target);
  auto got = js(attempts);
  // The agent header needs a preflight the console never grants; the others
  // reach the guard without it, and a no-cors answer is opaque.
  EXPECT_EQ(got, json::parse(R"(["refused", "refused", "opaque 0"])")) << got;
  EXPECT_EQ(running_->get("/api/status").json()["workers_running"], true);

  // The console's own page can.
  open("#panel");
  EXPECT_EQ(js("send('/api/control', {action: 'stop'}).then(r => r.ok)"), true);
  EXPECT_EQ(running_->get("/api/status").json()["workers_running"], false);
}

TEST_F(ConsolePageTest, EveryTabRendersWithNoOutsideRequest) {
  startConsole({.installed = false,
                .devices = {passiveDevice("BC-5000"),
                            {"Cube", "mindray-chemistry", "127.0.0.1", 1, "lis", {"dev-2"}}}});
  server_->Store->RecordResult("BC-5000", "S-2026-0412", "matched", 24, 2, "");
  server_->Store->RecordResult("Cube", "S-2026-0413", "unmatched", 18, 0, "iş listesinde yok");
  server_->Store->Write("[BC-5000] sonuç gönderildi: S-2026-0412 (24 param)");
  server_->Store->Write("[Cube] bağlantı koptu/başarısız — 5sn sonra yeniden");
  open("");
  struct Tab {
    const char* name;
    const char* ready;
  };
  const Tab tabs[] = {
      {"kurulum",
       "document.querySelectorAll('#wizard .step').length === 3 && "
       "S.wiz.conn === 'ok' && S.wiz.npcap"},
      {"panel",
       "document.querySelectorAll('#devices tr').length === 2 && "
       "document.querySelectorAll('#messages tr').length === 2"},
      {"kesif",
       "document.querySelectorAll('#scanHosts tr').length === 1 && "
       "document.querySelectorAll('#sniffDevices tr').length === 1"},
      {"ayarlar",
       "document.querySelectorAll('#deviceEditor .map').length === 2 && "
       "!document.getElementById('ministryCard').hidden && "
       "!document.getElementById('parslabCard').hidden && "
       "document.getElementById('updBadge').textContent === 'yeni: v0.3.33' && "
       "document.getElementById('svcState').textContent !== '—'"},
  };
  for (const auto& t : tabs) {
    SCOPED_TRACE(t.name);
    js(fmt::format("location.hash = '#{}'", t.name));
    waitJs(fmt::format("S.tab === '{}'", t.name));
    waitJs(t.ready);
    screenshot(std::string("console-") + t.name);
  }
  EXPECT_EQ(js("document.getElementById('version').textContent"), "v0.3.32");
  // Newest message first.
  EXPECT_EQ(js("document.querySelector('#messages tr td:nth-child(3)').textContent"),
            "S-2026-0413");
  EXPECT_EQ(js("document.getElementById('sumDevices').textContent"),
            "1/2 çevrimiçi");  // BC-5000 sent a result just now

  auto requests = sent();
  ASSERT_FALSE(requests.empty());
  std::set<std::string> paths;
  for (const auto& r : requests) {
    SCOPED_TRACE(r.url);
    EXPECT_TRUE(r.url.starts_with(origin() + "/"));
    paths.insert(r.url.substr(origin().size()));
  }
  // The page, its logo and the views' routes, all from the console.
  for (const char* p : {"/", "/logo.png", "/api/status", "/api/service", "/api/config",
                        "/api/server-devices", "/api/npcap", "/api/discover", "/api/parslab"}) {
    EXPECT_TRUE(paths.count(p)) << p;
  }
}

TEST_F(ConsolePageTest, ResultsTabShowsRefusedResultsAsTextAndActsOnTheChosenOnes) {
  namespace fs = std::filesystem;
  const fs::path d = fs::temp_directory_path() / fmt::format("webui-results-{}", ::getpid());
  fs::remove_all(d);
  auto refused = outbox::Refused::Open((d / "refused").string(), (d / "outbox").string());
  ASSERT_TRUE(refused) << refused.error().message();
  auto ob = outbox::Outbox::Open((d / "outbox").string(), nullptr, {});
  ASSERT_TRUE(ob) << ob.error().message();
  const std::string sample = "<img src=x onerror=\"window.pwned=1\">";
  const std::string reason = "<b>bilinmeyen</b> cihaz<script>window.pwned=2</script>";
  auto marked = (*refused)->Record({"BC-5000", sample, "2026-03-15T14:30:05+03:00", 24, 0,
                                    std::chrono::system_clock::now(), 422, reason, "{}"});
  auto plain = (*refused)->Record(
      {"Cube", "S-2", "", 12, 0, std::chrono::system_clock::now(), 404, "numune eşleşmedi", "{}"});
  ASSERT_TRUE(marked && plain);

  startConsole({.devices = {passiveDevice("BC-5000")},
                .results = std::make_shared<outbox::Results>(*refused, *ob)});
  open("#sonuclar");
  waitJs("document.querySelectorAll('#resRefused tr').length === 2");
  waitJs("document.getElementById('resultCounts').textContent === 'Reddedilen: 2 · Kuyrukta: 0'");
  const std::string row = fmt::format("#resRefused tr[data-id={}]", jsText(*marked));
  EXPECT_EQ(js(fmt::format("document.querySelector('{} .sample').textContent", row)), sample);
  EXPECT_EQ(js(fmt::format("document.querySelector('{} .reason').textContent", row)), reason);
  EXPECT_EQ(js("document.querySelectorAll('img').length"), 1);
  EXPECT_EQ(js("typeof window.pwned"), "undefined");
  screenshot("console-sonuclar");

  // The device filter.
  js("document.getElementById('resDevice').value = 'Cube'; drawResults()");
  EXPECT_EQ(js("document.querySelectorAll('#resRefused tr').length"), 1);
  js("document.getElementById('resDevice').value = ''; drawResults()");

  // Resend the chosen one after the confirmation.
  js("window.confirm = () => true");
  click(row + " input");
  click("#btnResend");
  waitJs("document.querySelectorAll('#resRefused tr').length === 1");
  auto resend = sentTo("POST", "/api/results/resend");
  ASSERT_EQ(resend.size(), 1u);
  EXPECT_EQ(json::parse(resend[0].body.value_or("")), (json{{"ids", {*marked}}}));
  auto queued = (*ob)->Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].SampleID, sample);
  waitJs("document.querySelectorAll('#resQueued tr').length === 1");

  // Discarding asks first; a "no" sends nothing.
  js("window.confirm = () => false");
  click(fmt::format("#resRefused tr[data-id={}] input", jsText(*plain)));
  click("#btnDiscard");
  EXPECT_TRUE(sentTo("POST", "/api/results/discard").empty());
  js("window.confirm = () => true");
  click("#btnDiscard");
  waitJs("!document.getElementById('resNoRefused').hidden");
  EXPECT_EQ((*refused)->Count(), 0u);
  stopConsole();
  ob->reset();
  fs::remove_all(d);
}

}  // namespace
}  // namespace korvane::webui
