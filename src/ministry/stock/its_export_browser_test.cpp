#include <gtest/gtest.h>

#include "ministry/stock/its_export.h"
#include "ministry/stock/stock_browser_fixture.h"

namespace korvane::ministry::testing {
namespace {

struct ItsCase {
  const char* name;
  std::function<void(standin::StockScenario&)> scenario;
  std::function<void(StockWaits&)> waits;
  DialogPolicy dialogs = DialogPolicy::RejectAll;
  bool full;
  std::string note;
  std::vector<std::string> logs;   // lines that must be there
  std::vector<std::string> never;  // fragments no line may hold
};

TEST_F(StockBrowserTest, ItsExportJudgesTheListAndAlwaysDownloadsIt) {
  const ItsCase cases[] = {
      {.name = "unfiltered list with rows, greeting declined, dialogs left to a person",
       .scenario = [](auto&) {},
       .waits = [](auto&) {},
       .dialogs = DialogPolicy::None,
       .full = true,
       .note = "",
       .logs = {"[ministry] ⚠ stok turu Dialogs=\"\" ile çağrıldı (rejectAll değil) — uyarı kutusu "
                "çıkarsa tur donar",
                "[ministry] İTS açılış uyarısı reddedildi (\"Hayır\")",
                "[ministry] İTS araması tamam (ekranda 3 satır; export tüm sayfaları verir)"},
       .never = {"İptal", "filtreli"}},
      {.name = "a product chosen in the filter",
       .scenario = [](auto& st) { st.its.productFilter = "Amoksisilin 500 mg"; },
       .waits = [](auto&) {},
       .full = false,
       .note = "filtre dolu: cbxProduct_Input",
       .logs = {"[ministry] İTS stok listesi filtreli görünüyor (cbxProduct_Input) — tur kısmi "
                "bildirilecek"},
       .never = {"rejectAll değil"}},
      {.name = "a list first opened for one kind is reopened unfiltered",
       .scenario = [](auto& st) { st.its.typedLandings = 1; },
       .waits = [](auto&) {},
       .full = true,
       .note = "",
       .logs = {},
       .never = {"filtreli"}},
      {.name = "an empty stock is a proven answer",
       .scenario =
           [](auto& st) {
             st.its.rows = 0;
             st.its.greeting = false;
           },
       .waits = [](auto&) {},
       .full = true,
       .note = "",
       .logs = {"[ministry] ⚠ İTS listesi BOŞ döndü (sunucu yanıt verdi, kayıt yok) — kliniğin "
                "bakanlık stoğu yok görünüyor"},
       .never = {"açılış uyarısı"}},
      {.name = "a search that never comes back, even to the direct postback",
       .scenario = [](auto& st) { st.its.searchSilent = true; },
       .waits = [](auto& w) { w.searchStage = 2s; },
       .full = false,
       .note = "arama sonucu doğrulanamadı: postback-yok",
       .logs = {"[ministry] 'Ara' tıklandı — sunucu yanıtı bekleniyor (en çok 2s)",
                "[ministry] 'Ara' yanıtsız kaldı → __doPostBack ile doğrudan tetikleniyor",
                "[ministry] İTS arama sonucu doğrulanamadı (postback-yok) — tur kısmi "
                "bildirilecek"}},
      {.name = "a filled filter keeps its note when the search is not confirmed either",
       .scenario =
           [](auto& st) {
             st.its.productFilter = "Amoksisilin";
             st.its.searchSilent = true;
           },
       .waits = [](auto& w) { w.searchStage = 2s; },
       .full = false,
       .note = "filtre dolu: cbxProduct_Input",
       .logs = {}},
  };
  const std::string body = standin::ItsStockScenario{}.exportBody;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->setScenario({});
    setStock(c.scenario);
    StockWaits w = generous();
    c.waits(w);
    session().Dialogs = c.dialogs;
    base::testing::LogCapture logs;

    auto got = FetchStockExport(session(), dir_, w);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Full, c.full);
    EXPECT_EQ(got->Note, c.note);
    EXPECT_EQ(got->Data, body);
    EXPECT_TRUE(leftovers().empty()) << "the export stayed in the folder";
    EXPECT_EQ(session().currentURL().find("type="), std::string::npos);
    for (const auto& line : c.logs)
      EXPECT_TRUE(logs.has(line)) << line;
    for (const auto& frag : c.never)
      EXPECT_TRUE(logs.containing(frag).empty()) << frag;
    auto done = logs.starting("[ministry] İTS stok export'u alındı: ");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].ends_with(
        fmt::format(" ({} bayt, full={})", body.size(), c.full ? "true" : "false")))
        << done[0];
  }
}

TEST_F(StockBrowserTest, ItsExportFailsWhereNoListCanBeTrusted) {
  struct Case {
    const char* name;
    std::function<void(standin::StockScenario&)> scenario;
    std::string error;
  };
  const StockWaits w = [] {
    StockWaits w = generous();
    w.download = 3s;
    return w;
  }();
  const Case cases[] = {
      {"signed out of the bridge", [](auto& st) { st.its.bridgeSignedOut = true; },
       "bakanlık sistemine ulaşılamadı — sistem kapalı olabilir ya da oturumunuz düşmüş olabilir "
       "(https://" +
           std::string(hbsPortalHost) + "/)"},
      {"a download that never finishes", [](auto& st) { st.its.exportStuck = true; },
       exportTimeoutText(3s)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->setScenario({});
    setStock(c.scenario);
    auto got = FetchStockExport(session(), dir_, w);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.error);
    // A download left running could finish into the next export's wait.
    EXPECT_TRUE(folderEmpties()) << "a partial download stayed";
  }
}

}  // namespace
}  // namespace korvane::ministry::testing
