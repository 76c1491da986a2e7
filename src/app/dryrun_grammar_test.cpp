// The drug and diagnosis grammars of the dry-run command and the input
// built from its flags.
#include <gtest/gtest.h>

#include "app/dryrun_mode.h"
#include "app/options.h"

namespace korvane::app {
namespace {

using ministry::DryRunDrug;

DryRunDrug flagDefaults() {
  return {.Type = "partial",
          .Qty = "1",
          .DayPer = "1",
          .Freq = "1",
          .SpanType = "sure",
          .DoseAnimal = "Tümü"};
}

TEST(ParseDrugSpec, Grammar) {
  struct Case {
    const char* spec;
    std::function<void(DryRunDrug&)> change;  // from the defaults; null when it fails
    const char* error;
  };
  const Case cases[] = {
      {"  meloxicam  ", [](DryRunDrug& d) { d.Search = "meloxicam"; }, nullptr},
      {"ara=Synulox;tip=box;miktar=2",
       [](DryRunDrug& d) {
         d.Search = "Synulox";
         d.Type = "box";
         d.Qty = "2";
       },
       nullptr},
      {"ARA=a; Açıklama = sc / ense ;GÜN=2;SIKLIK=3;süretipi=sayi;Süre=5;ara=b;doz=0,30",
       [](DryRunDrug& d) {
         d.Search = "b";
         d.DoseExpl = "sc / ense";
         d.DayPer = "2";
         d.Freq = "3";
         d.SpanType = "sayi";
         d.Span = "5";
         d.DoseQty = "0,30";
       },
       nullptr},
      {"ara=x=y;;kaynak=acik;hayvan=TR-12;aciklama=a;gun=4;siklik=1;suretipi=sure;sure=3",
       [](DryRunDrug& d) {
         d.Search = "x=y";
         d.Source = "acik";
         d.DoseAnimal = "TR-12";
         d.DoseExpl = "a";
         d.DayPer = "4";
         d.Span = "3";
       },
       nullptr},
      {"   ", nullptr, "boş"},
      {"tip=box;miktar=2", nullptr, "'ara=' zorunlu"},
      {"ara=x;doz", nullptr, "anahtar=değer bekleniyordu: \"doz\""},
      {"ara=x;Renk=mavi", nullptr,
       "bilinmeyen anahtar \"renk\" (geçerli: "
       "ara/tip/miktar/kaynak/doz/aciklama/gun/siklik/suretipi/sure/hayvan)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    auto got = parseDrugSpec(c.spec, flagDefaults());
    if (c.error != nullptr) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    DryRunDrug want = flagDefaults();
    c.change(want);
    EXPECT_EQ(*got, want);
  }
}

TEST(ParseDiagnosisSpec, Grammar) {
  struct Case {
    const char* spec;
    const char* path;
    const char* node;
    const char* error;
  };
  const Case cases[] = {
      {" DERİ HASTALIKLARI > PARAZİTER HASTALIKLAR ", "DERİ HASTALIKLARI > PARAZİTER HASTALIKLAR",
       "", nullptr},
      {"Uyuz", "Uyuz", "", nullptr},
      // Without "node=" the whole text, yol= included, is the path.
      {"yol=DERİ > UYUZ", "yol=DERİ > UYUZ", "", nullptr},
      {"node=6f1c-77;yol=SİNDİRİM > İSHAL", "SİNDİRİM > İSHAL", "6f1c-77", nullptr},
      {"PATH=A > B; node=g1", "A > B", "g1", nullptr},
      {"node=g2;değer=g3", "", "g3", nullptr},
      {"node=g4;deger=g5", "", "g5", nullptr},
      {"\t", nullptr, nullptr, "boş"},
      {"node=;yol=", nullptr, nullptr, "'node=' veya 'yol=' zorunlu"},
      {"node=g1;ad=x", nullptr, nullptr, "bilinmeyen anahtar \"ad\" (geçerli: node/yol)"},
      {"node=g1;yol", nullptr, nullptr, "anahtar=değer bekleniyordu: \"yol\""},
      // "node=" is looked for in lower case only.
      {"NODE=g1", "NODE=g1", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    auto got = parseDiagnosisSpec(c.spec);
    if (c.error != nullptr) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->nodeValue, c.node);
  }
}

TEST(DryRunInputFromFlags, SpecsStartFromTheFlagDefaultsAndBadSpecsNameTheFlag) {
  Options o;
  o.ministryChip = "900";
  o.ministrySpecies = "Kedi";
  o.ministryDrugType = "box";
  o.ministryDrugQty = "1";
  o.ministryDoseAnimal = "Tümü";
  o.ministryDrug.Set("meloxicam");
  o.ministryDrug.Set("ara=combo;miktar=2");
  o.ministryDiagnosis.Set("node=g1;yol=A > B");
  auto in = dryRunInputFromFlags(o);
  ASSERT_TRUE(in) << in.error().message();
  EXPECT_EQ(in->ChipNo, "900");
  EXPECT_EQ(in->Species, "Kedi");
  ASSERT_EQ(in->Drugs.size(), 2u);
  EXPECT_EQ(in->Drugs[0].Search, "meloxicam");
  EXPECT_EQ(in->Drugs[0].Type, "box");
  EXPECT_EQ(in->Drugs[1].Qty, "2");
  EXPECT_EQ(in->Drugs[1].DoseAnimal, "Tümü");
  EXPECT_EQ(in->Diagnoses, (std::vector<ministry::DiagnosisPick>{{"A > B", "g1"}}));
  EXPECT_TRUE(in->Mode.empty());
  EXPECT_TRUE(in->OwnerName.empty());

  o.ministryDrug.Set("tip=box");
  auto bad = dryRunInputFromFlags(o);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "--ministry-drug \"tip=box\" ayrıştırılamadı: 'ara=' zorunlu");
  // Drug specs are read before diagnosis specs: with both bad, the drug's
  // error is the one reported.
  o.ministryDiagnosis.Set(" ");
  bad = dryRunInputFromFlags(o);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "--ministry-drug \"tip=box\" ayrıştırılamadı: 'ara=' zorunlu");
  o.ministryDrug.values.clear();
  bad = dryRunInputFromFlags(o);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "--ministry-diagnosis \" \" ayrıştırılamadı: boş");
}

}  // namespace
}  // namespace korvane::app
