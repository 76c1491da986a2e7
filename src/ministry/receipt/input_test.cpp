#include "ministry/receipt/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/text.h"

namespace korvane::ministry {
namespace {

TEST(FmtDec, ShortestPlainDecimal) {
  struct Case {
    std::optional<double> in;
    std::string want;
  } cases[] = {
      {std::nullopt, ""},
      {2.0, "2"},
      {0.3, "0.3"},
      {1.25, "1.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {123456789.0, "123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(fmtDec(c.in), c.want);
    if (c.in) {
      EXPECT_EQ(std::stod(fmtDec(c.in)), *c.in);  // reads back to the same value
    }
  }
}

TEST(Converters, StockSpanAndCounts) {
  struct Case {
    std::string stockType, want;
  } stock[] = {{"kutu", "box"}, {"KUTU", "box"},      {"Kutu", "box"},      {"parca", "partial"},
               {"", "partial"}, {"kutu ", "partial"}, {" kutu", "partial"}, {"kutular", "partial"}};
  for (const auto& c : stock) {
    SCOPED_TRACE("stock_type " + base::quote(c.stockType));
    EXPECT_EQ(stockTypeToDry(c.stockType), c.want);
  }
  EXPECT_EQ(spanTipiToDry("uygulama_sayisi"), "sayi");
  EXPECT_EQ(spanTipiToDry("UYGULAMA_SAYISI"), "sayi");
  EXPECT_EQ(spanTipiToDry("gun"), "sure");
  EXPECT_EQ(spanTipiToDry(""), "sure");
  EXPECT_EQ(itoaOrEmpty(3), "3");
  EXPECT_EQ(itoaOrEmpty(0), "");
  EXPECT_EQ(itoaOrEmpty(-2), "");
  EXPECT_EQ(strDeref(std::nullopt), "");
  EXPECT_EQ(strDeref(std::string(" x ")), " x ");
}

TEST(EligibleSpecies, CatsAndDogsInAnyCaseAndSpacing) {
  struct Case {
    std::string species;
    bool want;
  } cases[] = {
      {"Köpek", true}, {" Köpek ", true},     {"KÖPEK", true},    {"kopek", true},
      {"Kedi", true},  {"KEDİ", true},        {"\tkedi\n", true}, {"At", false},
      {"", false},     {"Kedi Köpek", false}, {"kedı", false},    {"K\xC3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::quote(c.species));
    EXPECT_EQ(EligibleSpecies(c.species), c.want);
  }
}

Item line() {
  Item it;
  it.MinistryName = "AMOKSİSİLİN 500";
  it.StockType = "kutu";
  it.Amount = 2;
  it.Source = "acik";
  it.Explanation = "ağızdan";
  it.DozajGerekli = true;
  it.UygulamaDozu = 2.5;
  it.KacGundeBir = 1;
  it.UygulamaSikligi = 2;
  it.SureTipi = "uygulama_sayisi";
  it.SureDegeri = 10;
  it.DozuBirim = "ml";  // not used by the form
  return it;
}

TEST(SubmissionToDryRun, DrugLines) {
  struct Case {
    std::string name;
    void (*change)(Item&);
    DryRunDrug want;
  } cases[] = {
      {"full line",
       [](Item&) {},
       {"AMOKSİSİLİN 500", "box", "2", "acik", "2.5", "ağızdan", "1", "2", "sayi", "10", "Tümü"}},
      {"null amount",
       [](Item& i) { i.Amount.reset(); },
       {"AMOKSİSİLİN 500", "box", "", "acik", "2.5", "ağızdan", "1", "2", "sayi", "10", "Tümü"}},
      {"KUTU in capitals",
       [](Item& i) { i.StockType = "KUTU"; },
       {"AMOKSİSİLİN 500", "box", "2", "acik", "2.5", "ağızdan", "1", "2", "sayi", "10", "Tümü"}},
      {"kutu after a blank",
       [](Item& i) { i.StockType = " kutu"; },
       {"AMOKSİSİLİN 500", "partial", "2", "acik", "2.5", "ağızdan", "1", "2", "sayi", "10",
        "Tümü"}},
      {"no dose required",
       [](Item& i) { i.DozajGerekli = false; },
       {"AMOKSİSİLİN 500", "box", "2", "acik", "", "ağızdan", "1", "2", "sayi", "", "Tümü"}},
      {"null span",
       [](Item& i) { i.SureDegeri.reset(); },
       {"AMOKSİSİLİN 500", "box", "2", "acik", "2.5", "ağızdan", "1", "2", "sayi", "", "Tümü"}},
      {"zero counts, day span",
       [](Item& i) {
         i.KacGundeBir = 0;
         i.UygulamaSikligi = 0;
         i.SureTipi = "gun";
       },
       {"AMOKSİSİLİN 500", "box", "2", "acik", "2.5", "ağızdan", "", "", "sure", "10", "Tümü"}},
      {"line breaks and tabs in the explanation become blanks",
       [](Item& i) { i.Explanation = "sabah\r\nakşam\tyemekten sonra\x1b"; },
       {"AMOKSİSİLİN 500", "box", "2", "acik", "2.5", "sabah  akşam yemekten sonra", "1", "2",
        "sayi", "10", "Tümü"}},
      {"huge amount, null dose",
       [](Item& i) {
         i.Amount = 1e21;
         i.UygulamaDozu.reset();
       },
       {"AMOKSİSİLİN 500", "box", "1000000000000000000000", "acik", "", "ağızdan", "1", "2", "sayi",
        "10", "Tümü"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Submission s;
    s.Items = {line()};
    c.change(s.Items[0]);
    DryRunInput in = SubmissionToDryRun(s);
    ASSERT_EQ(in.Drugs.size(), 1u);
    EXPECT_EQ(in.Drugs[0], c.want);
  }
}

TEST(SubmissionToDryRun, AnimalOwnerAndDiagnoses) {
  Submission s;
  s.ID = "sub-1";
  s.TreatmentDate = " 2026-07-13";
  s.Species = "Kedi";
  s.OwnerNationalID = std::nullopt;
  s.OwnerName = "  Ayşe Yılmaz ";
  s.OwnerAddress = "\tKadıköy\nMerkez\rNo\t5\n";
  s.AnimalLookupType = "system_tag";
  s.AnimalLookupValue = " TR123 ";
  s.AcknowledgedWarnings = {"w1"};
  s.WarningRules = {{"c", "m", "stop"}};
  s.Diagnoses = {
      {"d1", "ignored", " DERİ > PARAZİTER ", std::nullopt},
      {"d2", " X ", "", std::nullopt},
      {"d3", "", "  ", std::string(" guid-1 ")},
      {"d4", "", "", std::nullopt},
      {"d5", " ", "", std::string("  ")},
  };
  s.Items = {line(), line()};
  DryRunInput in = SubmissionToDryRun(s);

  EXPECT_EQ(in.TreatmentDate, " 2026-07-13");
  EXPECT_EQ(in.Species, "Kedi");
  EXPECT_EQ(in.OwnerTC, "");
  EXPECT_EQ(in.OwnerName, "Ayşe Yılmaz");
  EXPECT_EQ(in.OwnerAddress, "Kadıköy Merkez No 5");
  EXPECT_EQ(in.ChipNo, "");
  EXPECT_EQ(in.SystemTagID, " TR123 ");
  EXPECT_EQ(in.Diagnoses,
            (std::vector<DiagnosisPick>{{"DERİ > PARAZİTER", ""}, {"X", ""}, {"", "guid-1"}}));
  EXPECT_EQ(in.Drugs.size(), 2u);
  // Left for the caller.
  EXPECT_TRUE(in.WarningRules.empty());
  EXPECT_TRUE(in.Acknowledged.empty());
  EXPECT_FALSE(in.ArmSave);
  EXPECT_EQ(in.Mode, "");

  struct Lookup {
    std::string type;
    std::string chip, tag;
  } lookups[] = {{"chip", "V", ""}, {"system_tag", "", "V"}, {"Chip", "", ""}, {"", "", ""}};
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.type);
    Submission one;
    one.AnimalLookupType = l.type;
    one.AnimalLookupValue = "V";
    one.Species = std::nullopt;
    one.OwnerNationalID = "12345678901";
    DryRunInput got = SubmissionToDryRun(one);
    EXPECT_EQ(got.ChipNo, l.chip);
    EXPECT_EQ(got.SystemTagID, l.tag);
    EXPECT_EQ(got.Species, "");
    EXPECT_EQ(got.OwnerTC, "12345678901");
  }
}

}  // namespace
}  // namespace korvane::ministry
