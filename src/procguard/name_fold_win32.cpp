#include "base/text.h"
#include "base/unicode_case.h"
#include "base/utf8_runes.h"
#include "procguard/procguard.h"

namespace korvane::procguard {
namespace {

size_t nextRune(std::string_view s, char32_t& r) {
  if (static_cast<unsigned char>(s[0]) < 0x80) {
    r = static_cast<unsigned char>(s[0]);
    return 1;
  }
  return base::decodeRune(s, r);
}

// Simple case folding maps one code point to one. Capital dotted I and
// small dotless i have no simple folding; lower(upper(c)) would wrongly tie
// them to ASCII i.
std::string fold(char32_t c) {
  std::string one;
  base::appendRune(one, c);
  if (c == 0x130 || c == 0x131) return one;
  return base::toLowerUnicode(base::toUpperUnicode(one));
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  std::string_view ra = a, rb = b;
  while (!ra.empty() && !rb.empty()) {
    char32_t ca = 0, cb = 0;
    size_t na = nextRune(ra, ca);
    size_t nb = nextRune(rb, cb);
    if (na == 0 || nb == 0) return base::equalFoldASCII(a, b);
    if (ca != cb && fold(ca) != fold(cb)) return false;
    ra.remove_prefix(na);
    rb.remove_prefix(nb);
  }
  return ra.empty() && rb.empty();
}

}  // namespace korvane::procguard
