// --ministry-run-pending and --ministry-run-ats on what the queue holds:
// an empty queue ends normally, a record that cannot be entered stops
// before a browser opens, and run-pending fills the first prescription
// without saving, claiming or reporting; a busy profile ends both form
// commands.
#include <gtest/gtest.h>

#include "app/ministry_run_modes_browser_fixture.h"

namespace korvane::app::testing {
namespace {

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

// Both form commands wait a while for a profile another session holds, then
// explain and end; nothing is claimed.
TEST_F(MinistryRunModesTest, ABusyProfileEndsBothFormCommands) {
  ministry::Session holder;
  holder.UserDataDir = profile_;
  holder.Headless = true;
  holder.BrowserPath = cdp::testing::browserPath();
  auto opened = holder.Open(cdp::testing::waitCtx());
  ASSERT_TRUE(opened) << opened.error().message();

  MinistryRunOptions o = options();
  o.mode.lockWait = 1s;
  o.form.lockWait = 1s;
  struct Case {
    const char* name;
    json record;
    std::function<base::Status()> run;
  };
  const Case cases[] = {
      {"run-pending", prescription("p1"),
       [&] { return runMinistryPendingDry(clinic_->baseURL(), kKey, "", profile_, kWait, o); }},
      {"run-ats", vaccine("v1"),
       [&] { return runMinistryAtsDry(clinic_->baseURL(), kKey, "", profile_, kWait, false, o); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshClinic();
    queue(c.record);
    base::testing::LogCapture logs;
    auto st = c.run();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "profil meşgul — iptal edildi");
    // The four busy lines close the run; no browser was started.
    auto lines = logs.lines();
    ASSERT_GE(lines.size(), 4u);
    const std::vector<std::string> last(lines.end() - 4, lines.end());
    EXPECT_TRUE(last[0].starts_with("⛔ tarayıcı profili meşgul")) << last[0];
    EXPECT_EQ(last[3], "   durdurup bu komutu tek başına çalıştır.");
    EXPECT_TRUE(logs.containing("[ministry] tarayıcı:").empty());
    EXPECT_EQ(desk().offered(), (std::vector<std::string>{c.record["id"]}));
    expectOnlyPeeks();
  }
  holder.Close();
  EXPECT_TRUE(keptOpen_.empty());
}

}  // namespace
}  // namespace korvane::app::testing
