// The pure pieces of the ATS stock export's result.
#include <charconv>
#include <regex>

#include <fmt/format.h>

#include "ministry/stock/ats_page.h"

namespace korvane::ministry {

namespace {

// The total row count label of the grid's pager, the number captured.
const std::regex& atsTotalRe() {
  static const std::regex re(R"(Toplam\s+Satır\s+Sayısı\s*:\s*(\d+))");
  return re;
}

}  // namespace

int64_t parseAtsTotal(std::string_view text) {
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(text.begin(), text.end(), m, atsTotalRe())) return -1;
  const auto& g = m[1];
  int64_t n = -1;
  auto [end, ec] = std::from_chars(&*g.first, &*g.first + g.length(), n);
  if (ec != std::errc() || end != &*g.first + g.length()) return -1;
  return n;
}

void appendNote(std::string& note, std::string_view text) {
  if (!note.empty()) note += "; ";
  note += text;
}

std::string atsSideText(const AtsSide& side) {
  if (side.empty) return "BOŞ (kanıtlı)";
  if (side.data) return fmt::format("{} bayt/toplam {}", side.data->size(), side.total);
  return "alınamadı";
}

}  // namespace korvane::ministry
