#include "ministry/receipt/text_case.h"

#include "base/text.h"
#include "base/unicode_case.h"

namespace korvane::ministry {

namespace {

bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// "I", "İ" and "ı" as "i": the ministry's pages and the clinic's texts do
// not agree on the dotted and dotless letters.
std::string foldILetters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 'I') {
      out += 'i';
    } else if (s[i] == '\xC4' && i + 1 < s.size() && (s[i + 1] == '\xB0' || s[i + 1] == '\xB1')) {
      out += 'i';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string foldCase(std::string_view text) {
  return base::toLowerUnicode(foldILetters(text));
}

std::string normName(std::string_view text) {
  std::string low = foldCase(text);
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
  return collapsed;
}

std::string oneLine(std::string_view text) {
  return std::string(base::trimSpace(base::blankControls(text)));
}

bool sameProductName(std::string_view a, std::string_view b) {
  return normName(a) == normName(b);
}

std::string normDiagPath(std::string_view text) {
  std::string collapsed = normName(text);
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
