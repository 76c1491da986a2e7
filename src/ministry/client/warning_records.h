// The server's warning rules and the warnings that stopped a save, as they
// travel in queue answers and results (JSON keys in the field comments).
// Plain records.
#pragma once

#include <string>

namespace korvane::ministry {

// A server rule that classifies a ministry warning.
struct WarningRule {
  std::string Code;    // "code": stable key of the warning
  std::string Match;   // "match": fragment of the warning text
  std::string Action;  // "action": "stop" blocks the save
};

// A warning that stopped the save.
struct BlockedWarning {
  std::string Key;   // "key": rule code, or the normalised warning text
  std::string Text;  // "text": the warning as the ministry showed it

  bool operator==(const BlockedWarning&) const = default;
};

}  // namespace korvane::ministry
