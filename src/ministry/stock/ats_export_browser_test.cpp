#include <gtest/gtest.h>

#include "ministry/errors.h"
#include "ministry/stock/ats_export.h"
#include "ministry/stock/stock_browser_fixture.h"

namespace korvane::ministry::testing {
namespace {

TEST_F(StockBrowserTest, AtsExportTakesEachListOnItsOwn) {
  struct Case {
    const char* name;
    std::function<void(standin::StockScenario&)> scenario;
    std::function<void(StockWaits&)> waits;
    bool box, unit;  // a file was taken
    bool boxEmpty, unitEmpty;
    int64_t boxTotal, unitTotal;
    bool filtersEmpty;
    std::string note;
    std::vector<std::string> logs;
  };
  const standin::AtsStockScenario def;
  const Case cases[] = {
      {"boxes but no opened units; placeholders with and without a dot",
       [](auto&) {},
       [](auto&) {},
       true,
       false,
       false,
       true,
       57,
       0,
       true,
       "",
       {fmt::format("[ministry] ATS stok turu bitti: bütün={} bayt/toplam 57 parça=BOŞ (kanıtlı) "
                    "(filtreler boş=true)",
                    def.boxExport.size()),
        "[ministry] ATS parça stoğu BOŞ döndü (sunucu yanıt verdi, kayıt yok)",
        "[ministry] ATS bütün stoğu doldu (ekranda 2 satır, bakanlık toplamı 57)"}},
      {"a product chosen in the filter, a grid without its total",
       [](auto& st) {
         st.ats.filters["cbxProduct_Input"] = "Kuduz Aşısı";
         st.ats.filters["txtSerialNo"] = "  ";
         st.ats.boxTotal = -1;
       },
       [](auto&) {},
       true,
       false,
       false,
       true,
       -1,
       0,
       false,
       "filtre dolu: cbxProduct_Input",
       {"[ministry] ATS stok listesi filtreli görünüyor (cbxProduct_Input) — tur kısmi "
        "bildirilecek"}},
      {"the unit download fails after the box download",
       [](auto& st) {
         st.ats.unitRows = 4;
         st.ats.unitTotal = 4;
         st.ats.unitExportStuck = true;
       },
       [](auto& w) { w.download = 3s; },
       true,
       false,
       false,
       false,
       57,
       4,
       true,
       "parça: export alınamadı",
       {"[ministry] ATS parça stok export'u alınamadı: " + exportTimeoutText(3s),
        fmt::format("[ministry] ATS stok turu bitti: bütün={} bayt/toplam 57 parça=alınamadı "
                    "(filtreler boş=true)",
                    def.boxExport.size())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->setScenario({});
    setStock(c.scenario);
    StockWaits w = generous();
    c.waits(w);
    base::testing::LogCapture logs;

    auto got = FetchAtsStockExport(session(), dir_, w);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Box, c.box ? def.boxExport : "");
    EXPECT_EQ(got->Unit, c.unit ? def.unitExport : "");
    EXPECT_EQ(got->BoxEmpty, c.boxEmpty);
    EXPECT_EQ(got->UnitEmpty, c.unitEmpty);
    EXPECT_EQ(got->BoxTotal, c.boxTotal);
    EXPECT_EQ(got->UnitTotal, c.unitTotal);
    EXPECT_EQ(got->FiltersEmpty, c.filtersEmpty);
    EXPECT_EQ(got->Note, c.note);
    for (const auto& line : c.logs)
      EXPECT_TRUE(logs.has(line)) << line;
    EXPECT_TRUE(folderEmpties()) << "a download stayed in the folder";
  }
}

TEST_F(StockBrowserTest, AtsExportFailsWhenNeitherListAnswers) {
  setStock([](auto& st) { st.ats.searchSilent = true; });
  StockWaits w = generous();
  w.searchStage = 1500ms;
  auto got = FetchAtsStockExport(session(), dir_, w);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "ATS stok listeleri alınamadı — bütün: arama doğrulanamadı (); parça: arama "
            "doğrulanamadı ()");
}

TEST_F(StockBrowserTest, AtsExportStopsAtTheOrderApprovalLockBeforeTheGrids) {
  setStock([](auto& st) { st.ats.approvalRedirect = true; });
  base::testing::LogCapture logs;
  auto got = FetchAtsStockExport(session(), dir_, generous());
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::is(got.error(), ErrAtsOrderApprovalRequired)) << got.error().message();
  EXPECT_TRUE(logs.containing("'Ara'").empty());
}

}  // namespace
}  // namespace korvane::ministry::testing
