#include <gtest/gtest.h>

#include "ministry/receipt/animal.h"

namespace korvane::ministry {
namespace {

TEST(PlanAnimalLookup, ChipWinsAndIsTrimmed) {
  auto p = planAnimalLookup("  900123456789012 \t", "Kd34/190828");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, "chip");
  EXPECT_EQ(p->value, "900123456789012");
  EXPECT_EQ(p->buttonID, rxAnimalScreens.chipButtonID);
  EXPECT_EQ(p->fieldID, rxAnimalScreens.chipPrefix + "txtChipNo");
  EXPECT_EQ(p->provinceID,
            rxAnimalScreens.chipPrefix + "UCProvinceDistrictNeigbourhood_cbxProvince");
}

TEST(PlanAnimalLookup, TagWhenTheChipIsBlankAndNothingWithoutEither) {
  auto p = planAnimalLookup("   ", " Kd34/190828 ");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, "system_tag");
  EXPECT_EQ(p->value, "Kd34/190828");
  EXPECT_EQ(p->label, "HBS sistem küpe no");
  EXPECT_EQ(p->gridID, rxAnimalScreens.tagPrefix + "radGridOtherAnimalSearch");
  EXPECT_EQ(p->urlSub, "ReceiptOtherAnimalSearchModalPage");
  EXPECT_FALSE(planAnimalLookup(" ", "\t"));
}

}  // namespace
}  // namespace korvane::ministry
