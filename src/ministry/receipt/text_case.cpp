#include "ministry/receipt/text_case.h"

#include <cstdint>
#include <vector>

namespace korvane::ministry {

namespace {

char32_t lowerRune(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x130) return 'i';
  if (c >= 0x100 && c <= 0x137) return c % 2 == 0 ? c + 1 : c;
  if (c >= 0x139 && c <= 0x148) return c % 2 == 1 ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c % 2 == 0 ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return c % 2 == 1 ? c + 1 : c;
  if (c == 0x212A) return 'k';
  return c;
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one rune at s[i]; len 0 marks a byte that is not valid UTF-8.
char32_t decodeAt(std::string_view s, size_t i, int& len) {
  auto b = static_cast<unsigned char>(s[i]);
  len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
    len = 0;
    return 0;
  }
  for (int k = 1; k < len; ++k) {
    auto cont = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((cont & 0xC0) != 0x80) {
      len = 0;
      return 0;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  return c;
}

template <typename Map>
std::string mapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int len = 0;
    char32_t c = decodeAt(s, i, len);
    if (len == 0) {
      out += s[i++];
      continue;
    }
    appendUTF8(out, map(c));
    i += static_cast<size_t>(len);
  }
  return out;
}

bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string toLowerUTF8(std::string_view s) {
  return mapRunes(s, lowerRune);
}

std::string normDiagPath(std::string_view text) {
  std::string low = mapRunes(text, [](char32_t c) -> char32_t {
    if (c == 'I' || c == 'i' || c == 0x130 || c == 0x131) return 'i';
    return lowerRune(c);
  });
  std::string collapsed;
  bool pendingBlank = false;
  for (char ch : low) {
    if (isSpace(static_cast<unsigned char>(ch))) {
      pendingBlank = true;
      continue;
    }
    if (pendingBlank && !collapsed.empty()) collapsed += ' ';
    pendingBlank = false;
    collapsed += ch;
  }
  std::string out;
  for (size_t i = 0; i < collapsed.size();) {
    if (collapsed.compare(i, 3, " > ") == 0) {
      out += '>';
      i += 3;
    } else {
      out += collapsed[i++];
    }
  }
  return out;
}

bool samePath(std::string_view a, std::string_view b) {
  return normDiagPath(a) == normDiagPath(b);
}

}  // namespace korvane::ministry
