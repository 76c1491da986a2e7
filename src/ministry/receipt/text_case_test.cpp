#include "ministry/receipt/text_case.h"

#include <gtest/gtest.h>

namespace korvane::ministry {
namespace {

TEST(NormDiagPath, FoldsTheFourIsAndTheBlanksAroundTheSeparator) {
  EXPECT_EQ(normDiagPath("  DERİ  HASTALIKLARI > Paraziter\tHastalıklar "),
            "deri hastaliklari>paraziter hastaliklar");
  EXPECT_EQ(normDiagPath("ÇİĞ > ŞÖÜ"), "çiğ>şöü");
  // Only " > " with one blank on each side is folded.
  EXPECT_EQ(normDiagPath("A >B"), "a >b");
}

TEST(SamePath, AgreesOnlyOnTheNormalisedText) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"SİNDİRİM SİSTEMİ > İSHAL", "Sindirim  Sistemi>ishal", true},
      {"DIŞ PARAZİT", "diş parazit", true},
      {"DERİ > UYUZ", "DERİ > MANTAR", false},
      {"DERİ > UYUZ", "DERİ UYUZ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(samePath(c.a, c.b), c.same);
  }
}

}  // namespace
}  // namespace korvane::ministry
