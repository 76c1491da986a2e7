// The vaccine tour's pure decisions: whether a picked lot, product or date
// is the one the record names, whether a URL is the ministry's order
// approval blocker, and which stock kinds a vaccine is looked for in.
// Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvane::ministry {

// How many days back the application date may lie.
inline constexpr int atsBackdateLimitDays = 10;

// Trimmed, case-insensitive equality (dotted and dotless i alike).
bool sameLot(std::string_view a, std::string_view b);

// The same rule for product names and presentations.
bool sameName(std::string_view a, std::string_view b);

// Whether the screen date and the ISO date name the same day, both read
// through normalizeMinistryDate; true when either cannot be read.
bool sameMinistryDate(std::string_view screen, std::string_view iso);

// ErrAtsOrderApprovalRequired when either URL holds the order-approval
// blocker page's name; nothing otherwise.
std::optional<base::Error> atsBlockerCheck(std::string_view landed, std::string_view now);

// One way of looking for a lot in the stock window: the stock-type radio's
// value, its label and the grid that lists that kind.
struct atsStockAttempt {
  std::string value;
  std::string label;
  std::string grid;

  bool operator==(const atsStockAttempt&) const = default;
};

extern const atsStockAttempt atsAttemptPiece;
extern const atsStockAttempt atsAttemptBox;

// "butun": whole boxes only; any other source: pieces first, then boxes.
std::vector<atsStockAttempt> atsAttemptsFor(std::string_view source);

}  // namespace korvane::ministry
