#include "updater/version.h"

#include <charconv>
#include <limits>

#include "base/text.h"

namespace korvane::updater {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

long long number(std::string_view part) {
  while (!part.empty() && !isDigit(part.front()))
    part.remove_prefix(1);
  while (!part.empty() && !isDigit(part.back()))
    part.remove_suffix(1);
  long long v = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (ec != std::errc() || end != part.data() + part.size()) return 0;
  return v;
}

}  // namespace

std::array<long long, 3> parseVer(std::string_view s) {
  s = base::trimSpace(s);
  if (s.starts_with('v')) s.remove_prefix(1);
  std::array<long long, 3> out{0, 0, 0};
  for (size_t i = 0; i < out.size(); ++i) {
    size_t dot = i + 1 < out.size() ? s.find('.') : std::string_view::npos;
    out[i] = number(s.substr(0, dot));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

bool newer(std::string_view a, std::string_view b) {
  auto va = parseVer(a), vb = parseVer(b);
  for (size_t i = 0; i < va.size(); ++i) {
    if (va[i] != vb[i]) return va[i] > vb[i];
  }
  return false;
}

}  // namespace korvane::updater
