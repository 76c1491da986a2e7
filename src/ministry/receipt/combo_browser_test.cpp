// The check-box combo driver on the stand-in's form.
#include <gtest/gtest.h>

#include "ministry/receipt/combo.h"
#include "ministry/receipt/flow_browser_fixture.h"

namespace korvane::ministry {
namespace {

using testing::appURL;
using testing::ReceiptFlowTest;
namespace standin = standins::ministry;

TEST_F(ReceiptFlowTest, AnimalTagComboTicksAllOrTheExactItemOnly) {
  const std::string combo = rxID("cbxAnimalTagPick");
  struct Case {
    std::string want;
    bool ticks;
    std::string input;  // the combo's text afterwards
    std::string line;   // a log line (prefix)
  };
  const Case cases[] = {
      {"Tümü", true, "Tümü", "[dryrun]   ✓ Hayvan Seçimi = Tümü (checked:2)"},
      {" tumu ", true, "Tümü", "[dryrun]   ✓ Hayvan Seçimi = Tümü (checked:2)"},
      {"900123456789012", true, "900123456789012",
       "[dryrun]   ✓ Hayvan Seçimi = 900123456789012 (checked:1)"},
      {"tr-12 karabaş", false, "",
       "[dryrun]   ⚠ Hayvan Seçimi bulunamadı (hata=<nil>): not-found; mevcut: TR-12 Karabaş | "
       "900123456789012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    go(appURL(standin::kReceiptFormPage));
    base::testing::LogCapture log;
    EXPECT_EQ(selectAnimalTag(session(), combo, c.want, "Hayvan Seçimi", quick().waits), c.ticks);
    EXPECT_EQ(value(combo + "_Input"), c.input);
    EXPECT_FALSE(log.starting(c.line).empty());
  }
}

}  // namespace
}  // namespace korvane::ministry
