// --ministry-session and --ministry-stock against headless Chromium and the
// ministry stand-in, and their answer to a profile another session holds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/ministry_modes.h"
#include "base/file.h"
#include "base/testing/log_capture.h"
#include "cdp/test_util.h"
#include "ministry/hosts.h"
#include "ministry/ministry_server.h"
#include "ministry/pages.h"
#include "ministry/session.h"
#include "ministry/suite_server.h"

namespace korvane::app {
namespace {

using namespace std::chrono_literals;
namespace standin = standins::ministry;
using cdp::testing::kWait;

class MinistryModesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = standin::startForSuite(); }
  static void TearDownTestSuite() { standin::stopForSuite(server_); }
  void SetUp() override {
    server_->setScenario({});
    profile_ = cdp::testing::scratchDir("ministry-mode");
    out_ = cdp::testing::scratchDir("ministry-mode-out");
  }
  void TearDown() override {
    std::filesystem::remove_all(profile_);
    std::filesystem::remove_all(out_);
  }

  static MinistryModeOptions options() {
    MinistryModeOptions o;
    o.browserPath = cdp::testing::browserPath();
    ministry::Limits L;
    L.loginPoll = 200ms;
    L.lockRelease = 200ms;
    o.limits = L;
    o.stockWaits.gridReady = kWait;
    o.stockWaits.searchStage = kWait;
    o.stockWaits.download = kWait;
    return o;
  }

  static inline standin::MinistryServer* server_ = nullptr;
  std::string profile_, out_;
};

TEST_F(MinistryModesTest, SessionCommandTellsTheSignInState) {
  struct Case {
    const char* name;
    std::function<void(standin::Scenario&)> scenario;
    std::chrono::nanoseconds wait;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"signed in",
       [](auto& sc) { sc.rootRedirect = std::string(standin::kPostbackPage); },
       1s,
       {"✓ Bakanlık oturumu AÇIK (hbsapp) — reçete kesime hazır"}},
      {"signed in while waiting",
       [](auto& sc) { sc.autoSignInMs = 300; },
       kWait,
       {"Bakanlık oturumu KAPALI — portal giriş açılıyor; e-Devlet ile giriş yapın (1m0s'e kadar "
        "bekleniyor)…",
        "✓ Giriş tamamlandı — oturum AÇIK"}},
      {"nobody signs in",
       [](auto&) {},
       1500ms,
       {"✗ Süre doldu, giriş tamamlanmadı (durum: logged_out)"}},
      {"somewhere else entirely",
       [](auto& sc) { sc.rootRedirect = "https://baska.example.org/"; },
       1s,
       {"⚠ Beklenmedik sayfa (ne hbsapp ne e-Devlet) — Bakanlık sitesi değişmiş olabilir ya da "
        "erişim yok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::Scenario sc;
    c.scenario(sc);
    server_->setScenario(sc);
    base::testing::LogCapture logs;
    auto st = runMinistrySession(profile_, false, c.wait, options());
    ASSERT_TRUE(st) << st.error().message();
    for (const auto& line : c.lines)
      EXPECT_TRUE(logs.has(line)) << line;
    EXPECT_TRUE(logs.has("Adım 2 testi bitti."));
  }
}

TEST_F(MinistryModesTest, StockCommandWritesTheFileAndSaysWhenItIsPartial) {
  const std::string body = standin::ItsStockScenario{}.exportBody;
  const std::string partial =
      "⚠ Liste KISMİ bildirildi — gerçek turda sunucu bu veriyle hiçbir partiyi 'kayıp' saymaz.";
  struct Case {
    const char* name;
    std::string product;
    std::string done;
    bool partial;
  };
  const std::string out = out_ + "/alt/its-stok.xls";
  const Case cases[] = {
      {"full list", "",
       "✓ İTS stok export'u alındı: " + out + " (" + std::to_string(body.size()) +
           " bayt, tam=true )",
       false},
      {"filtered list", "Amoksisilin",
       "✓ İTS stok export'u alındı: " + out + " (" + std::to_string(body.size()) +
           " bayt, tam=false filtre dolu: cbxProduct_Input)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::Scenario sc;
    sc.stock.its.productFilter = c.product;
    server_->setScenario(sc);
    base::testing::LogCapture logs;
    auto st = runMinistryStock(profile_, false, out, options());
    ASSERT_TRUE(st) << st.error().message();
    auto data = base::readFile(out);
    ASSERT_TRUE(data) << data.error().message();
    EXPECT_EQ(*data, body);
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(logs.has(c.done)) << c.done;
    EXPECT_EQ(logs.has(partial), c.partial);
    // Only the output is left beside it: the download itself went.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_ + "/alt"),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST_F(MinistryModesTest, StockCommandFailsWithoutWritingAnything) {
  standin::Scenario sc;
  sc.stock.its.bridgeSignedOut = true;
  server_->setScenario(sc);
  const std::string out = out_ + "/its-stok.xls";
  auto st = runMinistryStock(profile_, false, out, options());
  ASSERT_FALSE(st);
  EXPECT_TRUE(
      st.error().message().starts_with("stok export'u alınamadı: bakanlık sistemine ulaşılamadı"))
      << st.error().message();
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(MinistryModesTest, ABusyProfileEndsTheBrowserCommands) {
  ministry::Session holder;
  holder.UserDataDir = profile_;
  holder.Headless = true;
  holder.BrowserPath = cdp::testing::browserPath();
  auto opened = holder.Open(cdp::testing::waitCtx());
  ASSERT_TRUE(opened) << opened.error().message();

  MinistryModeOptions o = options();
  o.lockWait = 1s;
  const std::function<base::Status()> commands[] = {
      [&] { return runMinistrySession(profile_, false, 1s, o); },
      [&] { return runMinistryStock(profile_, false, out_ + "/its-stok.xls", o); },
  };
  for (const auto& run : commands) {
    base::testing::LogCapture logs;
    auto st = run();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "profil meşgul — iptal edildi");
    // The four busy lines close the run; the lock's own queue line comes first.
    auto lines = logs.lines();
    ASSERT_GE(lines.size(), 4u);
    const std::vector<std::string> last(lines.end() - 4, lines.end());
    EXPECT_TRUE(last[0].starts_with("⛔ tarayıcı profili meşgul")) << last[0];
    EXPECT_EQ(last[1],
              "   Aynı profilde şu an başka bir Bakanlık işi var (büyük olasılıkla agent'ın");
    EXPECT_EQ(last[3], "   durdurup bu komutu tek başına çalıştır.");
    EXPECT_TRUE(logs.containing("[ministry] tarayıcı:").empty()) << "no browser was started";
  }
  holder.Close();
}

}  // namespace
}  // namespace korvane::app
