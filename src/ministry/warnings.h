// Ministry warnings that may stop an automatic save: the server's rules,
// the warnings met in a tour and the decision for one warning. Pure
// functions over plain records; thread-safety as for any value.
#pragma once

#include <string>
#include <vector>

namespace korvane::ministry {

// A server rule for a ministry warning (JSON "code", "match", "action").
struct WarningRule {
  std::string Code;    // the stable key of the warning
  std::string Match;   // a fragment of the warning text
  std::string Action;  // "stop" blocks the save; anything else lets it go on
};

// A warning met in a tour that stops the save (JSON "key", "text").
struct BlockedWarning {
  std::string Key;   // the rule's code, or the normalised warning text
  std::string Text;  // the warning as the ministry showed it

  bool operator==(const BlockedWarning&) const = default;
};

// What one warning means for the save.
struct WarningVerdict {
  std::string key;
  std::string action;         // the deciding rule's action, "stop" without a rule
  bool acknowledged = false;  // a stopping warning the veterinarian approved
  bool block = false;         // append {key, text} to the blocked list
};

// Decides a warning by the first rule whose normalised, non-empty Match
// occurs in the normalised text; `blocked` is the tour's list so far (a key
// already in it is not blocked twice).
WarningVerdict judgeWarning(const std::vector<WarningRule>& rules,
                            const std::vector<std::string>& acknowledged,
                            const std::vector<BlockedWarning>& blocked, const std::string& text);

}  // namespace korvane::ministry
