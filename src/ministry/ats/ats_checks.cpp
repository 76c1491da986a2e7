#include "ministry/ats/ats_checks.h"

#include "base/text.h"
#include "ministry/ats/ats_ids.h"
#include "ministry/errors.h"
#include "ministry/receipt/text_case.h"
#include "ministry/values.h"

namespace korvane::ministry {

const atsStockAttempt atsAttemptPiece{"2", "Parça Stok", atsStockID("radGridPieceStock")};
const atsStockAttempt atsAttemptBox{"0", "Bütün Stok", atsStockID("radGridStock")};

bool sameLot(std::string_view a, std::string_view b) {
  return foldCase(base::trimSpace(a)) == foldCase(base::trimSpace(b));
}

bool sameName(std::string_view a, std::string_view b) {
  return sameLot(a, b);
}

bool sameMinistryDate(std::string_view screen, std::string_view iso) {
  auto a = normalizeMinistryDate(screen);
  auto b = normalizeMinistryDate(iso);
  if (!a || !b) return true;
  return a->iso == b->iso;
}

std::optional<base::Error> atsBlockerCheck(std::string_view landed, std::string_view now) {
  if (landed.find(atsBlockerMark) != std::string_view::npos ||
      now.find(atsBlockerMark) != std::string_view::npos) {
    return ErrAtsOrderApprovalRequired;
  }
  return std::nullopt;
}

std::vector<atsStockAttempt> atsAttemptsFor(std::string_view source) {
  if (source == "butun") return {atsAttemptBox};
  return {atsAttemptPiece, atsAttemptBox};
}

}  // namespace korvane::ministry
