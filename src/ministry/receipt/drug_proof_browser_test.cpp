// What the drug and dose steps prove against hostile variants of the
// stand-in's form: the batch and product taken whatever order the stock
// grid shows, the dose row of the right drug with its dose in its dose cell,
// the count radio and the animals as asked, one press per commit, and the
// fallbacks and stops of the drug line.
#include <gtest/gtest.h>

#include "ministry/receipt/drug_browser_fixture.h"

namespace korvane::ministry {
namespace {

using testing::DrugFlowTest;
namespace standin = standins::ministry;

class DrugProofTest : public DrugFlowTest {
 protected:
  base::Status run(const DryRunDrug& d, const std::string& iso = "",
                   const DrugWaits& waits = testing::quickDrugWaits()) {
    openForm();
    return addDrug(d, iso, 1, waits);
  }
};

TEST_F(DrugProofTest, TheEarliestLastingBatchWhateverOrderTheGridShows) {
  struct Case {
    const char* name;
    std::vector<standin::StockBatch> stock;
    bool sortedAscending;
    int sortMs;
  };
  const Case cases[] = {
      {"sorted ascending already: the sort link would reverse it",
       {{"Meloksikam 15 ml", "P-7", screenIn(7)},
        {"Meloksikam 15 ml", "P-40", screenIn(40)},
        {"Meloksikam 15 ml", "P-90", screenIn(90)}},
       true,
       0},
      {"a re-sort slower than the wait",
       {{"Meloksikam 15 ml", "P-90", screenIn(90)},
        {"Meloksikam 15 ml", "P-7", screenIn(7)},
        {"Meloksikam 15 ml", "P-40", screenIn(40)}},
       false,
       3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scenario([&](standin::ReceiptScenario& rx) {
      rx.wholeStock = c.stock;
      rx.stockSortedAscending = c.sortedAscending;
      rx.stockSortMs = c.sortMs;
    });
    base::testing::LogCapture log;
    auto st = run({.Search = "Meloksikam", .Source = "butun", .Span = "5"}, daysAgoISO(1));
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(drugRows(), (std::vector<std::string>{"Meloksikam 15 ml|P-7|1"}));
    EXPECT_EQ(log.containing("SKT sırala (FEFO) [butun]: already-sorted:").size(),
              c.sortedAscending ? 1u : 0u);
  }
}

TEST_F(DrugProofTest, WithTwoProductsOnlyTheOneNamedAsSearchedIsTaken) {
  const std::string plain = "AMOKSİSİLİN 500 MG 10 TABLET";
  const std::string combo = "AMOKSİSİLİN 500 MG 10 TABLET + KLAVULANİK ASİT";
  scenario([&](standin::ReceiptScenario& rx) {
    rx.wholeStock = {{combo, "K-1", screenIn(10)}, {plain, "A-1", screenIn(100)}};
  });
  base::testing::LogCapture log;
  auto st = run({.Search = "amoksisilin 500 mg 10 tablet", .Source = "butun"}, daysAgoISO(1));
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(drugRows(), (std::vector<std::string>{plain + "|A-1|1"}));
  EXPECT_TRUE(log.has("[dryrun] ✓ seçilen ürün: " + plain));

  st = run({.Search = "amoksisilin 500", .Source = "butun"}, daysAgoISO(1));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "ürün seçilemedi: \"amoksisilin 500\" aramasına birden çok ürün çıktı, hiçbirinin adı "
            "aranan ile aynı değil (" +
                combo + " | " + plain + ") — bakanlıktaki tam adı gönderin");
  EXPECT_TRUE(drugRows().empty());
}

TEST_F(DrugProofTest, TheDoseMustStandInTheDoseCellOfTheNewRow) {
  scenario([](standin::ReceiptScenario& rx) {
    rx.doseDropsQuantity = true;
    rx.doseRowDate = "12.02.2026";
  });
  auto st = run({.Search = "Meloksikam", .DoseQty = "2"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "doz satırı grid'e işlenmedi (doz 2, sonuç doz hücresi \"\")");
}

// The count radio read back; blank defaults; a hostile explanation typed
// as one line; animals already ticked left ticked.
TEST_F(DrugProofTest, DoseFieldsAsAskedOrAStop) {
  scenario([](standin::ReceiptScenario& rx) { rx.doseAnimalsTicked = true; });
  base::testing::LogCapture log;
  auto st = run({.Search = "Meloksikam",
                 .DoseQty = "1.5",
                 .DoseExpl = "sabah\r\naksam\t1.5 ml",
                 .DayPer = " ",
                 .Freq = "2",
                 .DoseAnimal = " "});
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(doseRows(), (std::vector<std::string>{"1,5 ml|Ağız Yoluyla|sabah  aksam 1,5 ml|Her 1 "
                                                  "günde 2 kez|Tedavi Süresi: |Tümü"}));
  EXPECT_TRUE(log.has("[dryrun]   Kaç Günde Bir zaten 1 → postback beklenmedi"));
  EXPECT_TRUE(log.has("[dryrun]   Hayvan Seçimi: \"Tümü\" zaten işaretli → tıklanmadı"));

  scenario([](standin::ReceiptScenario& rx) { rx.countRadioIgnored = true; });
  st = run({.Search = "Meloksikam", .DoseQty = "1", .SpanType = "sayi", .Span = "3"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "süre tipi 'Uygulama Sayısı' seçilemedi (radyo: unchecked)");
  EXPECT_TRUE(doseRows().empty());
}

// New rows on top (renumbered by position), and rows that keep a search
// icon of their own: each drug and its dose stay on their own line.
TEST_F(DrugProofTest, EachDoseGoesUnderItsOwnDrug) {
  struct Case {
    const char* name;
    bool onTop, staleTriggers;
    std::vector<std::string> rows;  // top to bottom
  };
  const Case cases[] = {
      {"new rows on top", true, false, {"Amoksisilin 250 mg=2 ml", "Meloksikam 15 ml=1 ml"}},
      {"committed rows keep a search icon",
       false,
       true,
       {"Meloksikam 15 ml=1 ml", "Amoksisilin 250 mg=2 ml"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scenario([&](standin::ReceiptScenario& rx) {
      rx.wholeStock = {{"Meloksikam 15 ml", "P-1", screenIn(300)},
                       {"Amoksisilin 250 mg", "A-1", screenIn(300)}};
      rx.newRowsOnTop = c.onTop;
      rx.staleSearchTriggers = c.staleTriggers;
    });
    openForm();
    auto st = addDrug({.Search = "Meloksikam", .Source = "butun", .DoseQty = "1"}, "", 1);
    ASSERT_TRUE(st) << st.error().message();
    st = addDrug({.Search = "Amoksisilin", .Source = "butun", .DoseQty = "2"}, "", 2);
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(drugsWithDoses(), c.rows);
    closeStockWindows();
  }
}

// A press whose release comes back late still reached the page: no second
// press, one row each.
TEST_F(DrugProofTest, ACommitPressIsSentOnce) {
  scenario([](standin::ReceiptScenario& rx) { rx.slowHandlerMs = 4000; });
  DrugWaits waits = testing::quickDrugWaits();
  waits.flow.element = 2500ms;
  base::testing::LogCapture log;
  auto st = run({.Search = "Meloksikam", .DoseQty = "1"}, "", waits);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(eval(page(), "window.__presses"),
            nlohmann::json({{"PerformInsert", 1}, {"AddNewRecord", 1}, {"DoseSave", 1}}));
  EXPECT_EQ(drugRows().size(), 1u);
  EXPECT_EQ(doseRows().size(), 1u);
  EXPECT_EQ(log.containing("yeniden basılmadı").size(), 3u);
}

TEST_F(DrugProofTest, TheDrugLinesFallbacksAndStops) {
  struct Case {
    const char* name;
    std::function<void(standin::ReceiptScenario&)> change;
    DryRunDrug drug;
    std::string error;               // empty: the line goes in
    std::vector<std::string> lines;  // log lines (prefixes) written
  };
  const Case cases[] = {
      {"an automatic pick whose product cannot be read",
       [](standin::ReceiptScenario& rx) { rx.openStockFillsNothing = true; },
       {.Search = "Meloksikam"},
       "ürün bulunamadı/seçilemedi: \"Meloksikam\" (bakanlıktaki adı değişmiş veya stokta yok "
       "olabilir)",
       {"[dryrun] ⚠ açık stok seçimi belirsiz (popup kapandı, ürün okunamadı) — ana formu "
        "incele"}},
      {"open stock asked, another type written",
       [](standin::ReceiptScenario& rx) { rx.openStockWrongType = true; },
       {.Search = "Meloksikam", .Source = "acik"},
       "",
       {"[dryrun]   ⚠ Açık Stok istendi ama seçilen öğe type=1 DEĞİL (type=0) — radyo tutmamış "
        "olabilir, ekrana bak."}},
      {"buttons a native click cannot reach",
       [](standin::ReceiptScenario& rx) { rx.hiddenCommitButtons = true; },
       {.Search = "Meloksikam", .DoseQty = "1"},
       "",
       {"[dryrun] ⚠ ilaç Kaydet (PerformInsert) native tık hatası: ",
        "[dryrun] ⚠ AddNewRecord native tık hatası: ",
        "[dryrun] ⚠ doz Kaydet (btnSave) native tık hatası: "}},
      {"a drug row without a dose grid",
       [](standin::ReceiptScenario& rx) { rx.noDoseGrid = true; },
       {.Search = "Meloksikam", .DoseQty = "1"},
       "doz grid'i bulunamadı (ilaç satırı işlenmemiş olabilir)",
       {"[dryrun] ⚠ doz grid'i bulunamadı (ne edit satırı ne AddNewRecord)"}},
      {"a commit that adds no row",
       [](standin::ReceiptScenario& rx) { rx.commitDropsRow = true; },
       {.Search = "Meloksikam"},
       "ilaç satırı grid'e eklenmedi (önce 0, sonra 0)",
       {}},
  };
  DrugWaits waits = testing::quickDrugWaits();
  waits.flow.element = 1500ms;  // the hidden buttons' native clicks are meant to run out
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scenario([&](standin::ReceiptScenario& rx) {
      rx = standin::ReceiptScenario{};
      c.change(rx);
    });
    base::testing::LogCapture log;
    auto st = run(c.drug, "", waits);
    if (c.error.empty()) {
      ASSERT_TRUE(st) << st.error().message();
      EXPECT_EQ(drugRows().size(), 1u);
      if (!c.drug.DoseQty.empty()) EXPECT_EQ(doseRows().size(), 1u);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.error);
    }
    for (const auto& line : c.lines)
      EXPECT_FALSE(log.starting(line).empty()) << line;
    closeStockWindows();
  }
}

// The disease combo opened for the tree dump lies over the drug grid until
// it is closed: a quantity meant for the grid would land on the tree.
TEST_F(DrugFlowTest, TheDiseaseDropDownIsClosedBeforeTheDrugs) {
  scenario([](standin::ReceiptScenario& rx) { rx.diseaseOverlay = true; });
  DryRunInput in;
  in.ChipNo = "900123456789012";
  in.Drugs = {{.Search = "Meloksikam", .Type = "box", .Qty = "2"}};
  FlowOptions opts = quick();
  opts.drug = drugStep(testing::quickDrugWaits());
  auto st = DryRun(session(), shotDir_, in, opts);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(drugRows(), (std::vector<std::string>{"Meloksikam 15 ml|P-1|2"}));
  EXPECT_EQ(eval(page(), "getComputedStyle(document.getElementById(" +
                             cdp::jsString(rxID("cbxDisease_DropDown")) + ")).display"),
            "none");
}

}  // namespace
}  // namespace korvane::ministry
