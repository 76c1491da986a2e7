#include <windows.h>

#include <cstdint>

#include "base/unicode_case.h"

namespace korvane::base {

namespace {

// One code point from UTF-8 under the rules the POSIX build's library
// applies: no overlong forms, no surrogates, nothing past U+10FFFF. The
// number of bytes taken, or 0 when `s` does not start with a valid one.
size_t decodeRune(std::string_view s, char32_t& r) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  uint8_t c = b(0);
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    r = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    r = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    return (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) ? 0 : 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    r = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    return (r < 0x10000 || r > 0x10FFFF) ? 0 : 4;
  }
  return 0;
}

void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// The invariant locale's mapping of one code point; a mapping that would
// change the length (not a simple one) keeps the code point.
char32_t mapRune(char32_t r, DWORD flag) {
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
