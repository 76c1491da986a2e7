// The form flow end to end against headless Chromium and the stand-in's
// e-Reçete pages: form, date, species, animal, owner, diagnoses, dry end.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/file.h"
#include "ministry/errors.h"
#include "ministry/receipt/flow_browser_fixture.h"
#include "ministry/receipt/owner_diagnosis.h"

namespace korvane::ministry {
namespace {

using testing::ReceiptFlowTest;
namespace standin = standins::ministry;

const std::string kChip = "900123456789012";
const std::string kIshalGuid = "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a07";

TEST_F(ReceiptFlowTest, ChipAndTwoDiagnosesRunToTheDryEndWithShotsAndTreeDump) {
  base::testing::LogCapture log;
  DryRunInput in;
  in.TreatmentDate = daysAgoISO(5);
  in.Species = "Köpek";
  in.ChipNo = "  " + kChip + " ";
  in.OwnerName = "Mehmet Kaya";  // the ministry's own name stays
  in.OwnerAddress = "Cumhuriyet Cad. 5, Çankaya";
  in.Diagnoses = {{"DERİ HASTALIKLARI > PARAZİTER HASTALIKLAR > Uyuz", ""},
                  {"SİNDİRİM SİSTEMİ HASTALIKLARI > İshal", kIshalGuid}};
  in.Mode = "dry";
  auto st = DryRun(session(), shotDir_, in, quick());
  ASSERT_TRUE(st) << st.error().message();

  EXPECT_TRUE(
      log.has(fmt::format("[dryrun] ⛔ KAYDET (btnInsert2={}) BASILMADI — dry-run burada "
                          "durur.",
                          rxID("btnInsert2"))));
  EXPECT_EQ(eval(page(), "window.saveClicked === true"), false);
  EXPECT_EQ(animalRows(), (std::vector<std::string>{kChip + "|Karabaş|Köpek"}));
  EXPECT_EQ(value(rxOwnerFields.nameID), "Ayşe Yılmaz");
  EXPECT_TRUE(log.containing("Hayvan Sahibi Adı Soyadı").empty());
  EXPECT_EQ(value(rxOwnerFields.addressID), in.OwnerAddress);
  EXPECT_EQ(value(rxOwnerFields.tcID), "___________");
  EXPECT_TRUE(
      log.has("[dryrun] ℹ Sahip TC alanı bakanlıktan boş geldi (yazılmadı — zorunlu "
              "değil)."));
  EXPECT_EQ(session().Notes(),
            (std::vector<std::string>{"Adres bakanlıktan boş geldi, agent doldurdu: " +
                                      in.OwnerAddress}));
  EXPECT_EQ(diagnosesListed(), (std::vector<std::string>{"PARAZİTER HASTALIKLAR > Uyuz",
                                                         "SİNDİRİM SİSTEMİ HASTALIKLARI > "
                                                         "Akut İshal"}));
  // The second diagnosis unticked the first, and its drifted name only warns.
  EXPECT_TRUE(log.has("[dryrun] ağaç işaretleri temizlendi (unchecked:1)"));
  EXPECT_TRUE(
      log.has("[dryrun] ⚠ teşhis adı farklı — bizde \"SİNDİRİM SİSTEMİ HASTALIKLARI > "
              "İshal\", bakanlıkta \"SİNDİRİM SİSTEMİ HASTALIKLARI > Akut İshal\" (GUID "
              "eşleşti, katalog adı güncellenmeli)"));

  auto dump = base::readFile(shotDir_ + "/teshis-agaci.txt");
  ASSERT_TRUE(dump) << dump.error().message();
  EXPECT_TRUE(dump->starts_with("3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a01\tDERİ HASTALIKLARI\n"));
  EXPECT_NE(dump->find("\n3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a05\tDERİ HASTALIKLARI > MANTAR "
                       "HASTALIKLARI > Uyuz\n"),
            std::string::npos);
  EXPECT_NE(dump->find("\n\tKULAK HASTALIKLARI\n"), std::string::npos);
  EXPECT_FALSE(dump->ends_with("\n"));
  EXPECT_EQ(std::count(dump->begin(), dump->end(), '\n'), 8);
  EXPECT_EQ(log.starting("[dryrun] ⏱ ── SÜRE ÖZETİ ──").size(), 1u);
  EXPECT_TRUE(
      log.has("[dryrun] 🌳 teşhis ağacı döküldü (9 düğüm) → " + shotDir_ + "/teshis-agaci.txt"));

  EXPECT_EQ(shots(),
            (std::vector<std::string>{"01-form-yuklendi.png", "02-tarih-secildi.png",
                                      "03-tur-secildi.png", "04-hayvan-aktarildi.png",
                                      "05-teshis1-eklendi.png", "06-teshis2-eklendi.png"}));
  EXPECT_EQ(std::filesystem::status(shotDir_ + "/01-form-yuklendi.png").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms(0644));
}

TEST_F(ReceiptFlowTest, TreatmentDateRulesAndTheSpeciesOnlyEnd) {
  struct Case {
    std::string date;
    std::string species;
    bool hideInput;
    std::string error;  // empty: the run ends after the species
    std::string typed;  // the date field afterwards
  };
  auto screen = [](const std::string& iso) {
    return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
  };
  const std::string five = daysAgoISO(5), six = daysAgoISO(6), future = daysAgoISO(-3);
  const Case cases[] = {
      {five, "köpek", false, "", screen(five)},
      {screen(five), "Kedi", false, "", screen(five)},
      {future, "Köpek", true, "", screen(future)},
      {six, "Köpek", false,
       "tedavi tarihi 6 gün önce — bakanlık en fazla 5 gün geriye izin veriyor (tarihi "
       "güncelleyip yeniden gönderin)",
       ""},
      {"2026/07/13", "Köpek", false,
       "tedavi tarihi ayrıştırılamadı (\"2026/07/13\"): tarih formatı anlaşılmadı (bekleniyor: "
       "2026-07-13 veya 13.07.2026)",
       ""},
      {"", "Zürafa", false, "hayvan türü seçilemedi: \"Zürafa\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date + " / " + c.species);
    scenario([&](standin::ReceiptScenario& rx) { rx.hideDateInput = c.hideInput; });
    base::testing::LogCapture log;
    DryRunInput in;
    in.TreatmentDate = c.date;
    in.Species = c.species;
    FlowOptions opts = quick();
    if (c.hideInput) opts.waits.element = 1s;  // the native attempt is meant to run out
    auto st = DryRun(session(), shotDir_, in, opts);
    EXPECT_EQ(value(rxID("dpTreatmentStartDate_dateInput")), c.typed);
    if (!c.error.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_TRUE(
        log.has("[dryrun]   --ministry-chip <çip no>  veya  --ministry-tag "
                "<Kd34/190828> ver."));
    EXPECT_TRUE(animalRows().empty());
    EXPECT_TRUE(diagnosesListed().empty());
    if (c.species == "köpek") {
      EXPECT_TRUE(log.has("[dryrun]   Hayvan Türü: \"köpek\" → bakanlıktaki yazım \"Köpek\""));
    }
    if (c.hideInput) {
      EXPECT_TRUE(log.has("[dryrun] tarih Telerik set: telerik-set"));
    }
  }
}

TEST_F(ReceiptFlowTest, ALandingOutsideTheFormIsASessionLoss) {
  scenario([](standin::ReceiptScenario& rx) { rx.formRedirect = standin::kPostbackPage; });
  DryRunInput in;
  in.ChipNo = kChip;
  auto st = DryRun(session(), shotDir_, in, quick());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrSessionLost));
  EXPECT_EQ(st.error().message(),
            "bakanlık oturumu düştü: reçete formuna düşülemedi (url: https://" +
                std::string(hbsAppHost) + standin::kPostbackPage + ")");
  EXPECT_EQ(shots(), (std::vector<std::string>{"01-form-yerine-baska-sayfa.png"}));
}

TEST_F(ReceiptFlowTest, EveryAnimalVerdictStopsOrGoesOnAsItShould) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    Rows rows;
    bool onForm;
    bool byTag;
    bool passes;
    std::string line;  // a log line (prefix) the verdict writes
    size_t formRows;
  };
  const Case cases[] = {
      {"no rows", {}, false, false, false, "[dryrun] ⛔ mikroçip no=\"" + kChip + "\" ile KAYIT", 0},
      {"two matching rows",
       {{"{ara}", "Karabaş"}, {" {ara} ", "Pamuk"}},
       false,
       false,
       false,
       "[dryrun] ⛔ mikroçip no=\"" + kChip + "\" için BİRDEN ÇOK satır eşleşti",
       0},
      {"two other rows",
       {{"111", "Karabaş"}, {"222", "Pamuk"}},
       false,
       false,
       false,
       "[dryrun] ⛔ sonuçlar arasında mikroçip no=",
       0},
      {"a single unmatched row",
       {{"111", "Karabaş"}},
       false,
       false,
       true,
       "[dryrun] ⚠ DİKKAT: satır anahtarla EŞLEŞMEDİ",
       1},
      {"an animal already on the form",
       {{"{ara}", "Karabaş"}},
       true,
       false,
       false,
       "[dryrun] ⛔ ana forma 2 hayvan aktarılmış (tek hayvan bekleniyordu)",
       2},
      {"by system tag",
       {{"Karabaş", " {ara}"}},
       false,
       true,
       true,
       "[dryrun] ✓ hayvan aktarıldı ve doğrulandı (ana formda 1 satır, HBS sistem küpe no "
       "eşleşti).",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scenario([&](standin::ReceiptScenario& rx) {
      rx.animalRows = c.rows;
      rx.animalOnForm = c.onForm;
    });
    base::testing::LogCapture log;
    DryRunInput in;
    (c.byTag ? in.SystemTagID : in.ChipNo) = c.byTag ? "Kd34/190828" : kChip;
    auto st = DryRun(session(), shotDir_, in, quick());
    EXPECT_EQ(st.has_value(), c.passes) << (st ? "" : st.error().message());
    if (!st) {
      EXPECT_EQ(st.error().message(), "hayvan bulunamadı/aktarılamadı");
    }
    EXPECT_FALSE(log.starting(c.line).empty());
    EXPECT_EQ(animalRows().size(), c.formRows);
    EXPECT_EQ(hasNote("Hayvan popup'ında anahtar eşleşmedi, tek sonuç seçildi"),
              std::string(c.name) == "a single unmatched row");
  }
}

// Quotes, backslashes and a closing script tag pass through every page
// script as data; line breaks and a tab in a typed text go in as blanks.
TEST_F(ReceiptFlowTest, HostileChipNumberAndOwnerNameReachTheFieldsAsText) {
  const std::string hostile = R"(90"0'1\2</script><b>x</b>\")";
  scenario([&](standin::ReceiptScenario& rx) {
    rx.ownerName = "";
    rx.animalRows = {{"{ara}", "Karabaş"}};
  });
  base::testing::LogCapture log;
  DryRunInput in;
  in.ChipNo = hostile;
  in.OwnerName = "Ali \"Deli\"\r\nO'Neil\t\\ </script>";
  auto st = DryRun(session(), shotDir_, in, quick());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(animalRows(), (std::vector<std::string>{hostile + "|Karabaş"}));
  // Line breaks and the tab go in as blanks: no Enter, no jump to the next field.
  EXPECT_EQ(value(rxOwnerFields.nameID), "Ali \"Deli\"  O'Neil \\ </script>");
  EXPECT_TRUE(log.containing("oturmadı").empty());
  // The popup's field read back through the opener equals the number.
  EXPECT_TRUE(log.containing("alanı farklı okundu").empty());
  EXPECT_TRUE(log.containing("alanı doğrulanamadı").empty());
  EXPECT_FALSE(log.starting("[dryrun] sonuç seç: matched:1/1").empty());
}

}  // namespace
}  // namespace korvane::ministry

namespace korvane::ministry {
namespace {

// A second write whose check the opener never hears of counts as filled.
TEST_F(ReceiptFlowTest, ASilentSecondCheckOfTheChipFieldCountsAsFilled) {
  scenario([](standin::ReceiptScenario& rx) { rx.chipRewriteSilent = true; });
  base::testing::LogCapture log;
  DryRunInput in;
  in.ChipNo = kChip;
  auto st = DryRun(session(), shotDir_, in, quick());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(log.has("[dryrun] ⚠ mikroçip no alanı BOŞ kaldı → yeniden yazılıyor"));
  EXPECT_TRUE(log.has("[dryrun] ✓ mikroçip no alanı 2. denemede doldu"));
  EXPECT_TRUE(log.containing("opener köprüsü sessiz").empty());
  EXPECT_EQ(animalRows(), (std::vector<std::string>{kChip + "|Karabaş|Köpek"}));
}

TEST_F(ReceiptFlowTest, AFailingDrugStopsTheRunNamingItsNumberAndSearch) {
  const base::Error boom = base::Error::Sentinel("stok bulunamadı");
  struct Case {
    const char* name;
    DrugStep step;
    std::string error;
    const base::Error* cause;
  };
  std::vector<int> seen;
  const Case cases[] = {
      {"second drug fails",
       [&](Session&, int n, const DryRunDrug&, const std::string& iso, const std::string&,
           const ShotHook&) -> base::Status {
         seen.push_back(n);
         EXPECT_EQ(iso, daysAgoISO(1));
         if (n == 2) return base::fail(boom);
         return base::ok();
       },
       "ilaç 2 (combo): stok bulunamadı", &boom},
      {"no drug step in this build", nullptr, "ilaç 1 (meloxicam): bu adım bu derlemede yok",
       &errStepUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    DryRunInput in;
    in.TreatmentDate = daysAgoISO(1);
    in.ChipNo = kChip;
    in.Drugs = {{.Search = "meloxicam"}, {.Search = "combo"}, {.Search = "üçüncü"}};
    FlowOptions opts = quick();
    opts.drug = c.step;
    auto st = DryRun(session(), shotDir_, in, opts);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
    EXPECT_TRUE(st.error().is(*c.cause));
    EXPECT_EQ(eval(page(), "window.saveClicked === true"), false);
    // The third drug is never reached.
    EXPECT_EQ(seen, (c.step ? std::vector<int>{1, 2} : std::vector<int>{}));
  }
}

}  // namespace
}  // namespace korvane::ministry
