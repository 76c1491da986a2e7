#include "base/unicode_case.h"

#include <utf8proc.h>

namespace korvane::base {

namespace {

template <typename Map>
std::string mapRunes(std::string_view s, Map map, bool upper) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    if (*p < 0x80) {
      // ASCII letters map within ASCII exactly as the Unicode tables say,
      // so most names never reach the library.
      char c = static_cast<char>(*p);
      if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) c ^= 0x20;
      out.push_back(c);
      p++, left--;
      continue;
    }
    utf8proc_int32_t r = -1;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &r);
    if (n <= 0 || r < 0) {
      out.push_back(static_cast<char>(*p));
      p++, left--;
      continue;
    }
    utf8proc_uint8_t enc[4];
    utf8proc_ssize_t m = utf8proc_encode_char(map(r), enc);
    out.append(reinterpret_cast<const char*>(enc), static_cast<size_t>(m));
    p += n, left -= n;
  }
  return out;
}

}  // namespace

std::string toLowerUnicode(std::string_view s) {
  return mapRunes(s, utf8proc_tolower, false);
}
std::string toUpperUnicode(std::string_view s) {
  return mapRunes(s, utf8proc_toupper, true);
}

}  // namespace korvane::base
