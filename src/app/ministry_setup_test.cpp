#include "app/ministry_setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/testing/log_capture.h"

namespace korvane::app {
namespace {

using namespace std::chrono_literals;

TEST(SetupMinistryHeartbeat, NotStartedWithoutServerKeyOrInADryRun) {
  struct Case {
    const char* name;
    std::string url, key;
    bool dryRun;
  };
  const Case cases[] = {
      {"no server", "", "k", false},
      {"no key", "https://sunucu.example", "", false},
      {"dry run", "https://sunucu.example", "k", true},
  };
  const auto life = base::Context::Background();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::LogCapture log;
    config::Config cfg;
    cfg.ServerURL = c.url;
    cfg.APIKey = c.key;
    EXPECT_EQ(setupMinistryHeartbeat(cfg, "ministry-profile", c.dryRun, life), nullptr);
    EXPECT_TRUE(log.has("[ministry] nabız başlatılmadı (sunucu/anahtar yok veya --dry-run)"));
    EXPECT_EQ(ministryConsole(nullptr), nullptr);
  }
}

TEST(SetupMinistryHeartbeat, ModeFromTheConfigurationWithItsLine) {
  struct Case {
    bool dry;
    std::optional<bool> autoSave, headless;
    bool assisted, autoMode, tourHeadless;
    std::string line;
  };
  const Case cases[] = {
      {false, std::nullopt, std::nullopt, true, true, true,
       "[ministry] 🤖 kuyruk turu modu: AUTO — KAYDET'e AGENT basar, REÇETE ve AŞI (geri "
       "alınamaz "
       "resmî kayıt) · görünmez (headless)"},
      {false, false, false, true, false, false,
       "[ministry] kuyruk turu modu: ASSISTED (KAYDET'e hekim basar, seri no okunur) · GÖRÜNÜR "
       "pencere"},
      {true, true, true, false, false, true,
       "[ministry] kuyruk turu modu: DRY (KAYDET'e basılmaz, sonuç yazılmaz) · görünmez "
       "(headless)"},
  };
  char tmpl[] = "/tmp/korvane-ministry-setup-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    base::testing::LogCapture log;
    config::Config cfg;
    cfg.ServerURL = "http://127.0.0.1:1/";  // nothing answers: the loop only backs off
    cfg.APIKey = "k";
    cfg.MinistryDryRun = c.dry;
    cfg.MinistryAutoSave = c.autoSave;
    cfg.MinistryHeadless = c.headless;
    auto run = setupMinistryHeartbeat(cfg, std::string(tmpl) + "/ministry-profile", false,
                                      base::Context::Background());
    ASSERT_NE(run, nullptr);
    const auto& hb = run->heartbeat();
    EXPECT_EQ(hb->client->BaseURL, "http://127.0.0.1:1");
    EXPECT_EQ(hb->Assisted, c.assisted);
    EXPECT_EQ(hb->Auto, c.autoMode);
    EXPECT_EQ(hb->TourHeadless, c.tourHeadless);
    EXPECT_TRUE(log.has(c.line));
    auto console = ministryConsole(run.get());
    EXPECT_EQ(console->State(), "unknown");
    EXPECT_EQ(console->LastQueueRunJSON(), std::nullopt);
  }
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}

TEST(MinistryTuningFromText, ShortensTheNamedWaits) {
  struct Case {
    const char* value;
    std::chrono::milliseconds autoSave, assisted, lock, element, settle;
  };
  const ministry::FlowWaits d;
  const Case cases[] = {
      {"auto=4s;assisted=20s;lock=1s;element=5s;settle=100ms", 4s, 20s, 1s, 5s, 100ms},
      {" auto=4s ; ", 4s, d.save.assisted, 0ms, d.element, d.provinceSettle},
      {"auto=4s;bogus=1s", d.save.autoSave, d.save.assisted, 0ms, d.element, d.provinceSettle},
      {"auto=soon", d.save.autoSave, d.save.assisted, 0ms, d.element, d.provinceSettle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto t = ministryTuningFromText(c.value);
    EXPECT_EQ(t.flows.rx.save.autoSave, c.autoSave);
    EXPECT_EQ(t.flows.ats.drug.flow.save.autoSave, c.autoSave);
    EXPECT_EQ(t.flows.rx.save.assisted, c.assisted);
    EXPECT_EQ(t.flows.ats.drug.flow.save.assisted, c.assisted);
    EXPECT_EQ(t.lockWait, c.lock);
    EXPECT_EQ(t.flows.rx.element, c.element);
    EXPECT_EQ(t.flows.rx.provinceSettle, c.settle);
    EXPECT_EQ(t.flows.ats.drug.flow.beforeAdd, c.settle == 100ms ? 100ms : d.beforeAdd);
  }
}

// The product's 90 s wait after its own save press cannot be shortened from
// outside: a shorter wait could clear an armed mark before its time.
TEST(MinistryTuningFromEnv, TheProductReadsNoWaitsFromTheEnvironment) {
  setenv("KORVANE_MINISTRY_WAITS", "auto=1s;assisted=1s;lock=1s", 1);
  auto t = ministryTuningFromEnv();
  unsetenv("KORVANE_MINISTRY_WAITS");
  const ministry::FlowWaits d;
  EXPECT_EQ(t.flows.rx.save.autoSave, d.save.autoSave);
  EXPECT_EQ(t.flows.ats.drug.flow.save.autoSave, d.save.autoSave);
  EXPECT_EQ(t.flows.rx.save.assisted, d.save.assisted);
  EXPECT_EQ(t.lockWait, 0ms);
}

}  // namespace
}  // namespace korvane::app
