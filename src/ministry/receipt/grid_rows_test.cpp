#include "ministry/receipt/grid_rows.h"

#include <gtest/gtest.h>

namespace korvane::ministry {
namespace {

TEST(AddedRow, TheOneNewRowWhereverTheGridPutsIt) {
  using Rows = std::vector<std::string>;
  struct Case {
    const char* name;
    Rows before, after;
    std::optional<size_t> want;
  };
  const Case cases[] = {
      {"first row of an empty grid", {}, {"A"}, 0},
      {"added at the bottom", {"A", "B"}, {"A", "B", "C"}, 2},
      {"added on top", {"A", "B"}, {"C", "A", "B"}, 0},
      {"an equal line again: either holds the same", {"A"}, {"A", "A"}, 0},
      {"two rows added", {"A"}, {"A", "B", "C"}, std::nullopt},
      {"nothing added", {"A"}, {"A"}, std::nullopt},
      {"an old row changed", {"A", "B"}, {"A", "X", "C"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(addedRow(c.before, c.after), c.want);
  }
}

TEST(DoseCellShows, TheLeadingNumberWithDecimalsNormalised) {
  struct Case {
    const char* cell;
    const char* dose;
    bool shows;
  };
  const Case cases[] = {
      {"0,5 ml", "0.5", true},    {" 2 ml ", "2", true}, {"2,50 ml", "2.5", true},
      {"12.02.2026", "2", false}, {"", "2", false},      {"ml", "2", false},
      {"1,25 ml", "1.2", false},  {"2 ml", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cell) + " / " + c.dose);
    EXPECT_EQ(doseCellShows(c.cell, c.dose), c.shows);
  }
}

TEST(ParseDrugRows, ListsOrNothing) {
  auto rows = parseDrugRows(R"([{"id":"g__0","sig":"A | 2 ml","detail":"g_Detail10"}])");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].detail, "g_Detail10");
  EXPECT_FALSE(parseDrugRows("no-grid"));
  EXPECT_FALSE(parseDrugRows("[1]"));
}

}  // namespace
}  // namespace korvane::ministry
