#include "ministry/warnings.h"

#include <algorithm>

#include "ministry/dialog_policy.h"

namespace korvane::ministry {

WarningVerdict judgeWarning(const std::vector<WarningRule>& rules,
                            const std::vector<std::string>& acknowledged,
                            const std::vector<BlockedWarning>& blocked, const std::string& text) {
  WarningVerdict v{.action = "stop"};
  std::string norm = normalizeSpace(text);
  for (const auto& r : rules) {
    std::string match = normalizeSpace(r.Match);
    if (!match.empty() && norm.find(match) != std::string::npos) {
      v.key = r.Code;
      v.action = r.Action;
      break;
    }
  }
  if (v.key.empty()) v.key = norm;
  if (v.action != "stop") return v;
  if (std::ranges::find(acknowledged, v.key) != acknowledged.end()) {
    v.acknowledged = true;
    return v;
  }
  v.block = std::ranges::none_of(blocked, [&](const BlockedWarning& b) { return b.Key == v.key; });
  return v;
}

}  // namespace korvane::ministry
