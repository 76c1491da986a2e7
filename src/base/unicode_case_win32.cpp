#include <windows.h>

#include <cstdint>

#include "base/unicode_case.h"
#include "base/utf8_runes.h"

namespace korvane::base {

namespace {

// The invariant locale's mapping of one code point; a mapping that would
// change the length (not a simple one) keeps the code point.
char32_t mapRune(char32_t r, DWORD flag) {
  // The invariant tables leave the Turkish i letters alone; the Unicode
  // simple mappings the POSIX build follows tie them to ASCII.
  if (r == 0x130 && flag == LCMAP_LOWERCASE) return U'i';
  if (r == 0x131 && flag == LCMAP_UPPERCASE) return U'I';
  wchar_t in[2];
  int n = 1;
  if (r >= 0x10000) {
    in[0] = static_cast<wchar_t>(0xD800 + ((r - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((r - 0x10000) & 0x3FF));
    n = 2;
  } else {
    in[0] = static_cast<wchar_t>(r);
  }
  wchar_t out[4];
  int m = LCMapStringEx(LOCALE_NAME_INVARIANT, flag, in, n, out, 4, nullptr, nullptr, 0);
  if (m != n) return r;
  if (n == 1) return (out[0] >= 0xD800 && out[0] <= 0xDFFF) ? r : out[0];
  return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
}

std::string mapRunes(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    char c = s[0];
    if (static_cast<uint8_t>(c) < 0x80) {
      // ASCII letters map within ASCII exactly as the Unicode tables say.
      if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) c ^= 0x20;
      out.push_back(c);
      s.remove_prefix(1);
      continue;
    }
    char32_t r = 0;
    size_t n = decodeRune(s, r);
    if (n == 0) {
      out.push_back(c);
      s.remove_prefix(1);
      continue;
    }
    appendRune(out, mapRune(r, upper ? LCMAP_UPPERCASE : LCMAP_LOWERCASE));
    s.remove_prefix(n);
  }
  return out;
}

}  // namespace

std::string toLowerUnicode(std::string_view s) {
  return mapRunes(s, false);
}
std::string toUpperUnicode(std::string_view s) {
  return mapRunes(s, true);
}

}  // namespace korvane::base
