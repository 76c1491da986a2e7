// Drug lines with their stock batch and dose against headless Chromium and
// the stand-in's e-Reçete form: stock kinds and the automatic fallback, the
// expiry floor, quantities, commits, the dose row, and the flow's stop.
#include <gtest/gtest.h>

#include "ministry/receipt/dose.h"
#include "ministry/receipt/drug_browser_fixture.h"

namespace korvane::ministry {
namespace {

using testing::DrugFlowTest;
namespace standin = standins::ministry;

class DrugLineTest : public DrugFlowTest {
 protected:
  base::Status run(const DryRunDrug& d, const std::string& iso = "", int number = 1) {
    openForm();
    return addDrug(d, iso, number);
  }
  std::string product() { return value(editPrefix() + "txtStockProductName"); }
  static std::string editPrefix() { return rxID("RadGridStock_ctl00_ctl02_ctl02_"); }
};

TEST_F(DrugLineTest, PartialFromOpenStockWithCountSpanAndLockedFrequency) {
  base::testing::LogCapture log;
  DryRunDrug d{.Search = "meloks",
               .Qty = "0.30",
               .DoseQty = "0.5",
               .DoseExpl = "1.5 ml su ile",
               .DayPer = "2",
               .Freq = "3",
               .SpanType = "sayi",
               .Span = "3"};
  auto st = run(d, daysAgoISO(1));
  ASSERT_TRUE(st) << st.error().message();

  EXPECT_TRUE(log.has("[dryrun] ✓ açık stoktan seçildi: Meloksikam 15 ml"));
  EXPECT_TRUE(log.has("[dryrun] stok tipi (popup'ın yazdığı, dokunulmadı): type=1"));
  EXPECT_TRUE(log.containing("Bütün Stok'a düşülüyor").empty());
  EXPECT_TRUE(log.has("[dryrun] ✓ miktar doğrulandı: 0,30"));
  EXPECT_EQ(drugRows(), (std::vector<std::string>{"Meloksikam 15 ml|AC-1|0,3"}));
  EXPECT_TRUE(
      log.has("[dryrun]   Uygulama Sıklığı: kaç günde bir=2 (>1) → bakanlıkta kilitli, atlandı "
              "(sıklık=1)"));
  EXPECT_TRUE(log.has("[dryrun]   ✓ süre tipi: Uygulama Sayısı (postback)"));
  EXPECT_EQ(doseRows(), (std::vector<std::string>{"0,5 ml|Ağız Yoluyla|1,5 ml su ile|Her 2 günde 1 "
                                                  "kez|Uygulama Sayısı: 3|Tümü"}));
  EXPECT_FALSE(log.starting("[dryrun] ✓ doz satırı doğrulandı (found:0,5 ml").empty());
  // The span of 3 applications every 2 days ends 4 days after the start.
  EXPECT_TRUE(log.has("[dryrun]   SKT kuralı: parti en az " + daysAgoISO(-3) +
                      " tarihine kadar geçerli olmalı"));
}

TEST_F(DrugLineTest, StockKindOrderAndTheExpiryFloor) {
  struct Case {
    const char* name;
    DryRunDrug drug;
    std::vector<standin::StockBatch> whole, open;
    std::string product;  // empty: the run fails with `error`
    std::string error;
    std::vector<std::string> radios;  // the stock kinds searched, in order
  };
  const std::vector<standin::StockBatch> wholeTwo = {{"Meloksikam 15 ml", "P-2", screenIn(90)},
                                                     {"Meloksikam 15 ml", "P-1", screenIn(40)}};
  const Case cases[] = {
      {"box with open source: whole stock only, earliest lasting batch",
       {.Search = "Meloksikam", .Type = "box", .Qty = "2", .Source = "acik", .Span = "30"},
       wholeTwo,
       {{"Meloksikam 15 ml", "AC-1", screenIn(200)}},
       "Meloksikam 15 ml|P-1",
       "",
       {"butun"}},
      {"automatic: open stock lacks it, whole stock next",
       {.Search = "meloksikam", .Span = "5"},
       wholeTwo,
       {{"Amoksisilin", "AC-9", screenIn(200)}},
       "Meloksikam 15 ml|P-1",
       "",
       {"acik", "butun"}},
      {"the floor skips the batch ending too soon",
       {.Search = "meloksikam", .Source = "butun", .Span = "60"},
       wholeTwo,
       {},
       "Meloksikam 15 ml|P-2",
       "",
       {"butun"}},
      {"no batch lasts: the expiry block with the latest expiry",
       {.Search = "meloksikam", .Span = "120"},
       wholeTwo,
       {{"Meloksikam 15 ml", "AC-1", screenIn(10)}},
       "",
       "SKT kuralı: \"meloksikam\" için tedavi bitişine (" + daysAgoISO(-118) +
           ") kadar geçerli parti yok — bakanlık stoğundaki en geç SKT " + daysAgoISO(-90),
       {"acik", "butun"}},
      {"not in stock, no date: not found",
       {.Search = "Sefaleksin", .Span = "120"},
       wholeTwo,
       {},
       "",
       "ürün bulunamadı/seçilemedi: \"Sefaleksin\" (bakanlıktaki adı değişmiş veya stokta yok "
       "olabilir)",
       {"acik", "butun"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scenario([&](standin::ReceiptScenario& rx) {
      rx.wholeStock = c.whole;
      rx.openStock = c.open;
    });
    base::testing::LogCapture log;
    // The not-found case runs without a treatment date: no floor at all.
    std::string iso = c.drug.Search == "Sefaleksin" ? "" : daysAgoISO(1);
    auto st = run(c.drug, iso);
    std::vector<std::string> radios;
    for (const auto& line : log.containing(" stok radyosu: "))
      radios.push_back(line.find("acik stok") != std::string::npos ? "acik" : "butun");
    EXPECT_EQ(radios, c.radios);
    if (c.product.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.error);
      EXPECT_TRUE(drugRows().empty());
      EXPECT_EQ(c.drug.Search == "Sefaleksin", log.containing("SKT kuralı: parti").empty());
    } else {
      ASSERT_TRUE(st) << st.error().message();
      ASSERT_EQ(drugRows().size(), 1u);
      EXPECT_TRUE(drugRows()[0].starts_with(c.product + "|")) << drugRows()[0];
      EXPECT_TRUE(log.has("[dryrun] doz verilmedi (dozaj gerekmez) → doz adımı atlandı."));
    }
    closeStockWindows();
  }
}

TEST_F(DrugLineTest, QuantityAndCommitThatDoNotTake) {
  struct Case {
    const char* name;
    bool stays;
    std::string error;
    std::string shot;
  };
  const Case cases[] = {
      {"the form shows 1 after 2", false, "miktar oturmadı: istenen 2, ekranda \"1\"",
       "ilac3-miktar-tutmadi.png"},
      {"the edit row stays open", true, "ilaç satırı işlenmedi (edit satırı hâlâ açık)",
       "ilac3-commit-olmadi.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scenario([&](standin::ReceiptScenario& rx) {
      rx.quantityShown = c.stays ? "" : "1";
      rx.drugCommitStaysOpen = c.stays;
    });
    auto st = run({.Search = "Meloksikam", .Type = "box", .Qty = "2"}, "", 3);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
    bool shotTaken = false;
    for (const auto& name : shots())
      shotTaken = shotTaken || name.ends_with(c.shot);
    EXPECT_TRUE(shotTaken) << c.shot;
    EXPECT_TRUE(drugRows().empty());
  }
}

TEST_F(DrugLineTest, DoseFieldsLockedOrDurationAndASaveThatDoesNotTake) {
  scenario([](standin::ReceiptScenario& rx) { rx.spanLocked = true; });
  base::testing::LogCapture log;
  auto st = run({.Search = "Meloksikam",
                 .DoseQty = "2",
                 .DayPer = "1",
                 .Freq = "2",
                 .SpanType = "Sayi",
                 .Span = "7",
                 .DoseAnimal = "TR-12 Karabaş"});
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(log.has("[dryrun]   Kaç Günde Bir zaten 1 → postback beklenmedi"));
  EXPECT_TRUE(log.has("[dryrun]   ✓ Uygulama Sıklığı = 2"));
  EXPECT_TRUE(log.containing("süre tipi").empty());
  EXPECT_TRUE(
      log.has("[dryrun]   TedaviSüresi: alan 'disabled' → yazılmadı (bakanlık kilitlemiş "
              "olabilir)"));
  EXPECT_EQ(
      doseRows(),
      (std::vector<std::string>{"2 ml|Ağız Yoluyla||Her 1 günde 2 kez|Tedavi Süresi: |1 hayvan"}));

  scenario([](standin::ReceiptScenario& rx) { rx.doseStaysOpen = true; });
  st = run({.Search = "Meloksikam", .DoseQty = "2"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "doz satırı işlenmedi (edit satırı hâlâ açık)");
}

TEST_F(DrugLineTest, AHostileSearchTextReachesTheStockWindowUnchanged) {
  // A tab survives the search box (line breaks do not: the box strips them).
  const std::string hostile = "Mel\\'\");\twindow.__pwned = 1; (\"</script>`${1}`";
  scenario([&](standin::ReceiptScenario& rx) {
    rx.wholeStock = {{hostile, "H-1", screenIn(300)}, {"Meloksikam 15 ml", "P-1", screenIn(300)}};
    rx.openStock.clear();
  });
  auto st = run({.Search = hostile, .Source = "butun"}, daysAgoISO(1));
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(drugRows(), (std::vector<std::string>{hostile + "|H-1|1"}));
  EXPECT_EQ(eval(page(), "typeof window.__pwned"), "undefined");
}

TEST_F(DrugFlowTest, TheFlowStopsAtASecondDrugThatFails) {
  base::testing::LogCapture log;
  DryRunInput in;
  in.TreatmentDate = daysAgoISO(1);
  in.ChipNo = "900123456789012";
  in.Drugs = {
      {.Search = "Meloksikam", .Type = "box"}, {.Search = "Sefaleksin"}, {.Search = "Meloksikam"}};
  FlowOptions opts = quick();
  opts.drug = drugStep(testing::quickDrugWaits());
  auto st = DryRun(session(), shotDir_, in, opts);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "ilaç 2 (Sefaleksin): ürün bulunamadı/seçilemedi: \"Sefaleksin\" (bakanlıktaki adı "
            "değişmiş veya stokta yok olabilir)");
  EXPECT_EQ(drugRows().size(), 1u);
  EXPECT_TRUE(log.has("[dryrun] ───── İLAÇ 2/3 ─────"));
  EXPECT_TRUE(log.containing("İLAÇ 3/3").empty());
}

}  // namespace
}  // namespace korvane::ministry
