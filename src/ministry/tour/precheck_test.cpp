#include "ministry/tour/precheck.h"

#include <gtest/gtest.h>

namespace korvane::ministry {
namespace {

Submission rx() {
  Submission s;
  s.ID = "sub-1";
  s.MinistryModule = "ilac";
  s.TreatmentDate = "2026-07-13";
  s.Species = "Kedi";
  s.AnimalLookupType = "chip";
  s.AnimalLookupValue = "900123456789012";
  s.Items = {Item{.MinistryName = "Meloksikam"}};
  return s;
}

Submission vaccine() {
  Submission s = rx();
  s.MinistryModule = "asi";
  s.Items = {Item{.MinistryName = "Kuduz", .Amount = 1.0, .DosingType = "M", .LotNumber = "L1"},
             Item{.MinistryName = "Karma", .Amount = 1.0, .DosingType = "", .LotNumber = "L2"}};
  return s;
}

TEST(SubmissionLabel, NamesDateAnimalAndItems) {
  struct Case {
    const char* name;
    Submission s;
    std::string want;
  };
  Submission noValue = rx();
  noValue.AnimalLookupValue = "";
  Submission unknownModule = rx();
  unknownModule.MinistryModule = "";
  const Case cases[] = {
      {"prescription", rx(), "2026-07-13 · 900123456789012 · 1 ilaç"},
      {"vaccine", vaccine(), "2026-07-13 · 900123456789012 · 2 aşı"},
      {"id when no lookup value", noValue, "2026-07-13 · sub-1 · 1 ilaç"},
      {"empty module counts as prescription", unknownModule,
       "2026-07-13 · 900123456789012 · 1 ilaç"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(submissionLabel(c.s), c.want);
  }
}

TEST(QueuePrecheck, ReasonsInOrder) {
  struct Case {
    const char* name;
    std::function<void(Submission&)> change;
    bool vaccine;
    std::string want;
  };
  const Case cases[] = {
      {"cat passes", [](Submission&) {}, false, ""},
      {"dog in Turkish case passes", [](Submission& s) { s.Species = " KÖPEK "; }, false, ""},
      {"bird", [](Submission& s) { s.Species = "Kuş"; }, false,
       "tür \"Kuş\" için e-reçete kesilmiyor (yalnız Kedi/Köpek)"},
      {"bird on a vaccine record", [](Submission& s) { s.Species = "Kuş"; }, true,
       "tür \"Kuş\" için aşı belgesi kesilmiyor (yalnız Kedi/Köpek)"},
      {"species absent, before the lookup type",
       [](Submission& s) {
         s.Species.reset();
         s.AnimalLookupType = "x";
       },
       false, "tür \"\" için e-reçete kesilmiyor (yalnız Kedi/Köpek)"},
      {"lookup type", [](Submission& s) { s.AnimalLookupType = "tattoo"; }, false,
       "bilinmeyen hayvan bulma yolu \"tattoo\""},
      {"blank lookup value",
       [](Submission& s) {
         s.AnimalLookupType = "system_tag";
         s.AnimalLookupValue = "  ";
       },
       false, "hayvan kimliği boş (tip=\"system_tag\")"},
      {"no drug", [](Submission& s) { s.Items.clear(); }, false, "reçetede ilaç kalemi yok"},
      {"no vaccine", [](Submission& s) { s.Items.clear(); }, true, "belgede aşı kalemi yok"},
      {"vaccine record checked item by item", [](Submission& s) { s.Items[1].DosingType = "x"; },
       true, "2. aşıda tanınmayan dozlama tipi \"x\" (M/D bekleniyor)"},
      {"prescription items are not vaccine-checked",
       [](Submission& s) { s.Items[0].LotNumber = ""; }, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Submission s = c.vaccine ? vaccine() : rx();
    c.change(s);
    EXPECT_EQ(queuePrecheck(s), c.want);
  }
}

TEST(AtsPrecheck, FirstFailingTestOfTheFirstFaultyItem) {
  struct Case {
    const char* name;
    std::function<void(Submission&)> change;
    std::string want;
  };
  const Case cases[] = {
      {"all fine, lower-case dosing accepted", [](Submission& s) { s.Items[0].DosingType = " d "; },
       ""},
      {"no product", [](Submission& s) { s.Items[0].MinistryName = " "; },
       "1. aşı bakanlık ürünüyle eşleştirilmemiş"},
      {"no product wins over no lot",
       [](Submission& s) {
         s.Items[1].MinistryName = "";
         s.Items[1].LotNumber = "";
       },
       "2. aşı bakanlık ürünüyle eşleştirilmemiş"},
      {"no lot", [](Submission& s) { s.Items[0].LotNumber = "\t"; },
       "1. aşıda parti (lot) yok — belge partisiz kesilemez"},
      {"no dose", [](Submission& s) { s.Items[1].Amount.reset(); }, "2. aşıda uygulama dozu yok"},
      {"zero dose is a dose", [](Submission& s) { s.Items[1].Amount = 0.0; }, ""},
      {"unknown dosing, quoted as received", [](Submission& s) { s.Items[0].DosingType = " x "; },
       "1. aşıda tanınmayan dozlama tipi \" x \" (M/D bekleniyor)"},
      {"first item wins",
       [](Submission& s) {
         s.Items[0].DosingType = "Q";
         s.Items[1].LotNumber = "";
       },
       "1. aşıda tanınmayan dozlama tipi \"Q\" (M/D bekleniyor)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Submission s = vaccine();
    c.change(s);
    EXPECT_EQ(atsPrecheck(s), c.want);
  }
}

}  // namespace
}  // namespace korvane::ministry
