#include "ministry/warnings.h"

#include <gtest/gtest.h>

namespace korvane::ministry {
namespace {

TEST(JudgeWarning, RulesAcknowledgementsAndBlockedList) {
  const std::vector<WarningRule> rules = {
      {"", "boş kod", "stop"},
      {"KARENCE", "karantina   altında", "stop"},
      {"BILGI", "bilgi amaçlı", "continue"},
      {"EMPTY", "", "stop"},                  // an empty match decides nothing
      {"KARENCE2", "karantina", "continue"},  // later rules lose to earlier ones
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> acknowledged;
    std::vector<BlockedWarning> blocked;
    WarningVerdict want;
  };
  const Case cases[] = {
      {"rule with stop",
       "Hayvan  karantina\naltında!",
       {},
       {},
       {.key = "KARENCE", .action = "stop", .block = true}},
      {"rule with another action",
       "Bu uyarı bilgi amaçlıdır",
       {},
       {},
       {.key = "BILGI", .action = "continue"}},
      {"unmatched, key is the normalised text",
       "  Stok   yetersiz \n",
       {},
       {},
       {.key = "Stok yetersiz", .action = "stop", .block = true}},
      {"rule without a code",
       "boş kod uyarısı",
       {},
       {},
       {.key = "boş kod uyarısı", .action = "stop", .block = true}},
      {"acknowledged key",
       "karantina altında",
       {"KARENCE"},
       {},
       {.key = "KARENCE", .action = "stop", .acknowledged = true}},
      {"already blocked",
       "karantina altında",
       {},
       {{"KARENCE", "önceki"}},
       {.key = "KARENCE", .action = "stop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = judgeWarning(rules, c.acknowledged, c.blocked, c.text);
    EXPECT_EQ(v.key, c.want.key);
    EXPECT_EQ(v.action, c.want.action);
    EXPECT_EQ(v.acknowledged, c.want.acknowledged);
    EXPECT_EQ(v.block, c.want.block);
  }
}

}  // namespace
}  // namespace korvane::ministry
