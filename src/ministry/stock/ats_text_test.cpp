#include <gtest/gtest.h>

#include "ministry/stock/ats_page.h"

namespace korvane::ministry {
namespace {

TEST(ParseAtsTotal, ReadsThePagerLabelOrGivesMinusOne) {
  struct Case {
    const char* text;
    int64_t want;
  };
  const Case cases[] = {
      {"Sayfa 1 / 3  Toplam Satır Sayısı: 27", 27},
      {"Toplam  Satır\nSayısı :0 kayıt", 0},
      {"Toplam Satır Sayısı:\t1234567", 1234567},
      {"", -1},
      {"Sayfa 1 / 1", -1},
      {"Toplam Satir Sayisi: 5", -1},                     // not the page's label
      {"Toplam Satır Sayısı: ", -1},                      // no number
      {"Toplam Satır Sayısı: 99999999999999999999", -1},  // does not parse
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseAtsTotal(c.text), c.want);
  }
}

TEST(AtsSideText, TellsProvenEmptyTakenAndMissingApart) {
  struct Case {
    const char* name;
    AtsSide side;
    const char* want;
  };
  const Case cases[] = {
      {"proven empty", {std::nullopt, true, 0}, "BOŞ (kanıtlı)"},
      {"taken", {std::string(2048, 'x'), false, 41}, "2048 bayt/toplam 41"},
      {"taken without a total", {std::string(7, 'x'), false, -1}, "7 bayt/toplam -1"},
      {"missing", {std::nullopt, false, 12}, "alınamadı"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(atsSideText(c.side), c.want);
  }
}

TEST(AppendNote, SeparatesWithASemicolon) {
  std::string note;
  appendNote(note, "bütün: ara düğmesi bulunamadı");
  EXPECT_EQ(note, "bütün: ara düğmesi bulunamadı");
  appendNote(note, "parça: export alınamadı");
  EXPECT_EQ(note, "bütün: ara düğmesi bulunamadı; parça: export alınamadı");
}

}  // namespace
}  // namespace korvane::ministry
