// --ministry-run-pending and --ministry-run-ats against the clinic
// stand-in's queue, headless Chromium and the ministry stand-in: nothing is
// claimed, marked or reported; the records that cannot be entered stop
// before a browser opens; the verdicts; the veterinarian's save in
// assisted mode; a profile another session holds.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/ministry_run_modes.h"
#include "base/testing/log_capture.h"
#include "cdp/test_util.h"
#include "clinic_server/clinic_server.h"
#include "ministry/ats/ats_browser_fixture.h"
#include "ministry/errors.h"
#include "ministry/ministry_server.h"
#include "ministry/pages.h"
#include "ministry/receipt/flow_browser_fixture.h"
#include "ministry/session.h"

namespace korvane::app {
namespace {

using namespace std::chrono_literals;
namespace standin = standins::ministry;
using cdp::testing::kWait;
using nlohmann::json;

constexpr char kKey[] = "anahtar-run";
constexpr char kPending[] = "/api/ministry/agent/pending";

// A local calendar date `days` before today, as "2026-07-13".
std::string daysAgoISO(int days) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  t.tm_mday -= days;
  t.tm_hour = 12;
  std::mktime(&t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &t);
  return buf;
}

// A queued prescription for a dog found by its chip: one box of the
// stand-in's stocked drug.
json prescription(const std::string& id) {
  return json{{"id", id},
              {"ministry_module", "ilac"},
              {"treatment_date", daysAgoISO(1)},
              {"species", "Köpek"},
              {"animal_lookup_type", "chip"},
              {"animal_lookup_value", "900123456789012"},
              {"owner_name", "Ayşe Yılmaz"},
              {"items",
               {{{"ministry_name", "Meloksikam"},
                 {"stock_type", "kutu"},
                 {"amount", 1},
                 {"sure_tipi", "gun"},
                 {"sure_degeri", 5},
                 {"kac_gunde_bir", 1},
                 {"uygulama_sikligi", 1}}}}};
}

// A queued vaccine record: one rabies vaccine of a lot in the stand-in's
// stock.
json vaccine(const std::string& id, const std::string& lot = "RB2291") {
  return json{{"id", id},
              {"ministry_module", "asi"},
              {"treatment_date", daysAgoISO(2)},
              {"species", "Köpek"},
              {"animal_lookup_type", "chip"},
              {"animal_lookup_value", "900123456789012"},
              {"owner_name", "Ayşe Yılmaz"},
              {"owner_address", "Cumhuriyet Cad. 5, Çankaya"},
              {"items",
               {{{"ministry_name", "Nobivac Rabies"},
                 {"ministry_takdim", "1 Doz"},
                 {"lot_number", lot},
                 {"expiry_date", "2027-06-30"},
                 {"dosing_type", "D"},
                 {"amount", 1},
                 {"explanation", "Deri altı"}}}}};
}

std::string rule() {
  std::string out;
  for (int i = 0; i < 56; ++i)
    out += "─";
  return out;
}

class MinistryRunModesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ministry_ = new standin::MinistryServer();
    auto st = ministry_->start();
    ASSERT_TRUE(st) << st.error().message();
    ::setenv(cdp::kBrowserArgsEnv, ministry_->browserArgs().c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv(cdp::kBrowserArgsEnv);
    delete ministry_;
    ministry_ = nullptr;
  }
  void SetUp() override {
    freshClinic();
    // The profile starts signed out; the stand-in signs it in at once.
    standin::Scenario sc;
    sc.autoSignInMs = 0;
    sc.postbackMs = 100;
    sc.searchMs = 100;
    ministry_->setScenario(sc);
    profile_ = cdp::testing::scratchDir("run-mode");
    shots_ = cdp::testing::scratchDir("run-mode-shots");
    docsBefore_ = ministry_->documents().size();
  }
  void TearDown() override {
    std::filesystem::remove_all(profile_);
    std::filesystem::remove_all(shots_);
  }

  // A clinic server with an empty queue.
  void freshClinic() {
    standins::ClinicServer::Options o;
    o.apiKey = kKey;
    clinic_ = std::make_unique<standins::ClinicServer>(o);
    ASSERT_TRUE(clinic_->start().has_value());
  }
  standins::MinistryDesk& desk() { return clinic_->ministry(); }
  void queue(const json& s) { ASSERT_TRUE(desk().addSubmission(s.dump())); }

  void scenario(const std::function<void(standin::Scenario&)>& change) {
    standin::Scenario sc = ministry_->scenario();
    change(sc);
    ministry_->setScenario(sc);
  }

  MinistryRunOptions options() {
    MinistryRunOptions o;
    ministry::Limits L;
    L.postback = 1500ms;
    L.postbackProbe = 100ms;
    L.noManagerWait = 300ms;
    L.afterPostback = 100ms;
    L.afterIdle = 100ms;
    L.loginPoll = 200ms;
    L.currentURL = 1500ms;
    L.settleAfterAnswer = 100ms;
    L.lockRelease = 200ms;
    o.mode.browserPath = cdp::testing::browserPath();
    o.mode.limits = L;
    o.form.headless = true;
    o.form.browserPath = o.mode.browserPath;
    o.form.enter = &enter_;  // at its end the ENTER wait is over
    o.form.limits = L;
    o.form.flow = ministry::testing::quickFlow();
    o.form.shotDir = shots_ + "/rx";
    o.headless = true;
    o.atsWaits = ministry::testing::quickAtsWaits();
    o.atsShotDir = shots_ + "/ats";
    o.keepOpen = [this](std::chrono::nanoseconds d) { keptOpen_.push_back(d); };
    return o;
  }

  base::Status runPending() {
    return runMinistryPendingDry(clinic_->baseURL(), kKey, profile_ + "/yok.json", profile_, kWait,
                                 options());
  }
  base::Status runAts(bool assisted, const MinistryRunOptions& o) {
    return runMinistryAtsDry(clinic_->baseURL(), kKey, profile_ + "/yok.json", profile_, kWait,
                             assisted, o);
  }
  base::Status runAts(bool assisted) { return runAts(assisted, options()); }

  // Nothing but peeks reached the clinic server: no claim, no save intent,
  // no result.
  void expectOnlyPeeks() {
    for (const auto& r : clinic_->requests()) {
      EXPECT_EQ(r.method, "GET") << r.target;
      EXPECT_EQ(r.path, kPending) << r.target;
      EXPECT_TRUE(r.hasParam("peek")) << r.target;
    }
    EXPECT_TRUE(desk().saveIntents().empty());
    EXPECT_TRUE(desk().results().empty());
  }

  std::vector<standin::CreatedDocument> newDocuments() const {
    auto all = ministry_->documents();
    return {all.begin() + static_cast<std::ptrdiff_t>(docsBefore_), all.end()};
  }

  static inline standin::MinistryServer* ministry_ = nullptr;
  std::unique_ptr<standins::ClinicServer> clinic_;
  std::string profile_, shots_;
  std::istringstream enter_;
  std::vector<std::chrono::nanoseconds> keptOpen_;
  size_t docsBefore_ = 0;
};

TEST_F(MinistryRunModesTest, AnEmptyQueueEndsNormallyAfterItsLine) {
  struct Case {
    const char* name;
    std::function<base::Status()> run;
    std::string target, line;
  };
  const Case cases[] = {
      {"run-pending", [&] { return runPending(); },
       std::string(kPending) + "?peek=1&modules=ilac,asi",
       "kuyrukta ('kuyrukta') bakanlık reçetesi yok — web'de reçeteyi 'Bakanlığa Gönder' ile "
       "kuyruğa atıp tekrar dene."},
      {"run-ats", [&] { return runAts(false); }, std::string(kPending) + "?peek=1&modules=asi",
       "kuyrukta bekleyen AŞI belgesi yok — panelde aşı satırından 'Bakanlığa Hazırla' → kuyruğa "
       "at, sonra tekrar dene."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshClinic();
    base::testing::LogCapture logs;
    auto st = c.run();
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{c.line}));
    auto reqs = clinic_->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, c.target);
    EXPECT_EQ(reqs[0].header("Authorization"), std::string("Bearer ") + kKey);
  }
  EXPECT_TRUE(keptOpen_.empty());
}

// Each stop is fatal, logged after the record's line, and leaves the queue
// as it was.
TEST_F(MinistryRunModesTest, RecordsThatCannotBeEnteredStopBeforeAnyBrowserOpens) {
  json bird = prescription("p1");
  bird["species"] = "Kuş";
  json unknownLookup = prescription("p1");
  unknownLookup["animal_lookup_type"] = "microchip";
  json blankLookup = prescription("p1");
  blankLookup["animal_lookup_value"] = "  ";
  json noLot = vaccine("v1", " ");
  json birdVaccine = vaccine("v1");
  birdVaccine["species"] = "Kuş";
  struct Case {
    const char* name;
    bool ats;
    std::vector<json> queued;
    std::string scriptedQueue;  // the server's whole answer, when set
    std::string picked;         // the record's line
    std::string error;
  };
  const std::string date1 = daysAgoISO(1), date2 = daysAgoISO(2);
  const Case cases[] = {
      {"a bird, queued before a dog: the first is taken, whatever follows",
       false,
       {bird, prescription("p2")},
       "",
       "kuyruktan alındı (PEEK — claim YOK, status değişmedi): id=p1 tür=\"Kuş\" tarih=" + date1 +
           " bulma=chip/900123456789012 ilaç=1 teşhis=0",
       "bu tür (\"Kuş\") için e-reçete kesilmiyor — şu an yalnız Kedi/Köpek destekleniyor. "
       "(Uygunluk kontrolü bunu web'de de engellemeli.)"},
      {"an unknown lookup",
       false,
       {unknownLookup},
       "",
       "",
       "bilinmeyen hayvan bulma yolu \"microchip\" — beklenen: chip | system_tag."},
      {"a blank animal id",
       false,
       {blankLookup},
       "",
       "",
       "hayvan kimliği boş (tip=\"chip\") — hasta kaydında mikroçip no veya HBS sistem küpe no "
       "olmalı."},
      {"a server that ignores the module filter",
       true,
       {},
       json{{"submissions", {prescription("p1"), vaccine("v1")}}}.dump(),
       "kuyruktan alındı (PEEK — claim YOK): id=p1 modül=ilac tür=\"Köpek\" tarih=" + date1 +
           " bulma=chip/900123456789012 aşı=1",
       "beklenen modül 'asi' idi, gelen \"ilac\" — sunucu/agent sürümleri uyumsuz olabilir."},
      {"a vaccine without its lot",
       true,
       {noLot},
       "",
       "kuyruktan alındı (PEEK — claim YOK): id=v1 modül=asi tür=\"Köpek\" tarih=" + date2 +
           " bulma=chip/900123456789012 aşı=1",
       "bu belge gönderilemez — 1. aşıda parti (lot) yok — belge partisiz kesilemez"},
      {"a bird's vaccine",
       true,
       {birdVaccine},
       "",
       "",
       "bu belge gönderilemez — tür \"Kuş\" için aşı belgesi kesilmiyor (yalnız Kedi/Köpek)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshClinic();
    std::vector<std::string> ids;
    for (const auto& s : c.queued) {
      queue(s);
      ids.push_back(s["id"]);
    }
    if (!c.scriptedQueue.empty())
      clinic_->script("GET", kPending, standins::failWith(200, c.scriptedQueue));
    base::testing::LogCapture logs;
    auto st = c.ats ? runAts(false) : runPending();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
    if (!c.picked.empty()) {
      EXPECT_TRUE(logs.has(c.picked)) << logs.lines().front();
    }
    if (c.queued.size() > 1) {
      EXPECT_TRUE(logs.has("(2 reçete kuyrukta — köprü dry testi yalnız İLKİNİ işliyor)"));
    }
    if (!c.scriptedQueue.empty()) {
      EXPECT_TRUE(logs.has("(2 aşı belgesi kuyrukta — dry test yalnız İLKİNİ işliyor)"));
    }
    EXPECT_TRUE(logs.containing("[ministry] tarayıcı:").empty()) << "no browser was started";
    EXPECT_EQ(desk().offered(), ids);
    expectOnlyPeeks();
  }
  EXPECT_TRUE(keptOpen_.empty());
}

TEST_F(MinistryRunModesTest, RunPendingFillsTheFirstPrescriptionWithoutSavingOrClaiming) {
  queue(prescription("p1"));
  queue(vaccine("v1"));
  base::testing::LogCapture logs;
  auto st = runPending();
  ASSERT_TRUE(st) << st.error().message();

  EXPECT_TRUE(
      logs.has("kuyruktan alındı (PEEK — claim YOK, status değişmedi): id=p1 tür=\"Köpek\" "
               "tarih=" +
               daysAgoISO(1) + " bulma=chip/900123456789012 ilaç=1 teşhis=0"));
  EXPECT_TRUE(logs.has("(2 reçete kuyrukta — köprü dry testi yalnız İLKİNİ işliyor)"));
  EXPECT_TRUE(
      logs.has("✓ oturum açık — DRY-RUN başlıyor (KAYDET'e BASILMAZ, gerçek reçete oluşmaz)"));
  auto lines = logs.lines();
  auto sep = std::find(lines.begin(), lines.end(), rule());
  ASSERT_NE(sep, lines.end());
  ASSERT_LT(sep + 1, lines.end());
  EXPECT_EQ(sep[1], "✅ SONUÇ: tüm adımlar doğrulandı — form KAYDET'e hazır (basılmadı).");
  // The record's drug went onto the form.
  EXPECT_FALSE(logs.containing("Meloksikam").empty());
  EXPECT_TRUE(logs.containing("AUTO").empty());
  EXPECT_TRUE(logs.containing("ASSISTED").empty());

  EXPECT_TRUE(newDocuments().empty());
  EXPECT_EQ(desk().offered(), (std::vector<std::string>{"p1", "v1"}));
  auto reqs = clinic_->requests(kPending);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, std::string(kPending) + "?peek=1&modules=ilac,asi");
  expectOnlyPeeks();
}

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
           "    Belge no okunup log'a yazılacak; SUNUCUYA YAZILMAYACAK (bu tur claim etmiyor).",
           "    Belgeyi oluşturmak istemiyorsanız Kaydet'e BASMAYIN — süre dolunca tur "
           "kendiliğinden biter.",
       })
    EXPECT_TRUE(logs.has(line)) << line;
  auto lines = logs.lines();
  auto sep = std::find(lines.begin(), lines.end(), rule());
  ASSERT_NE(sep, lines.end());
  ASSERT_LT(sep + 2, lines.end());
  EXPECT_EQ(sep[1], "✅ SONUÇ: AŞI BELGESİ KESİLDİ — Belge No: " + docs[0].serial);
  EXPECT_EQ(sep[2], "   → Bu numara SUNUCUYA YAZILMADI. Panelden aşı satırına elle girin.");
  EXPECT_EQ(keptOpen_, (std::vector<std::chrono::nanoseconds>{kWait}));
  // Nothing claimed, marked or reported: the record stays queued.
  EXPECT_EQ(desk().offered(), (std::vector<std::string>{"v1"}));
  expectOnlyPeeks();
}

TEST_F(MinistryRunModesTest, RunAtsEndsFatallyWithoutItsSession) {
  struct Case {
    const char* name;
    bool holdProfile;  // another session holds the profile
    std::string error;
  };
  const Case cases[] = {
      {"a busy profile", true, "profil meşgul — iptal edildi"},
      {"nobody signs in", false, "giriş tamamlanmadı — ATS turu iptal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshClinic();
    scenario([](standin::Scenario& sc) { sc.autoSignInMs = -1; });
    queue(vaccine("v1"));
    ministry::Session holder;
    if (c.holdProfile) {
      holder.UserDataDir = profile_;
      holder.Headless = true;
      holder.BrowserPath = cdp::testing::browserPath();
      auto opened = holder.Open(cdp::testing::waitCtx());
      ASSERT_TRUE(opened) << opened.error().message();
    }
    MinistryRunOptions o = options();
    o.mode.lockWait = 1s;
    base::testing::LogCapture logs;
    auto st = runMinistryAtsDry(clinic_->baseURL(), kKey, "", profile_, 1500ms, false, o);
    holder.Close();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
    if (c.holdProfile) {
      // The four busy lines close the run; no browser was started.
      auto lines = logs.lines();
      ASSERT_GE(lines.size(), 4u);
      EXPECT_TRUE(lines[lines.size() - 4].starts_with("⛔ tarayıcı profili meşgul"))
          << lines[lines.size() - 4];
      EXPECT_EQ(lines.back(), "   durdurup bu komutu tek başına çalıştır.");
      EXPECT_TRUE(logs.containing("[ministry] tarayıcı:").empty());
    } else {
      EXPECT_TRUE(
          logs.has("Bakanlık oturumu KAPALI — bu pencereden e-Devlet ile giriş yapın "
                   "(aynı profil: " +
                   profile_ + ", 1.5s'e kadar)…"));
    }
    EXPECT_TRUE(logs.containing("ATS turu başlıyor").empty());
    EXPECT_TRUE(keptOpen_.empty());
    expectOnlyPeeks();
  }
}

}  // namespace
}  // namespace korvane::app
