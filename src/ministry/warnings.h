// Ministry warnings that may stop an automatic save: the decision for one
// warning by the server's rules (WarningRule) and the tour's blocked list
// (BlockedWarning), records of the server client. Pure; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "ministry/client/warning_records.h"

namespace korvane::ministry {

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
