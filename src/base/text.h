// Small text helpers shared by every module: Go-compatible quoting and
// duration text, white-space trimming and ASCII case helpers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::base {

// Trims ASCII white space and the Unicode spaces U+0085 and U+00A0 at both
// ends, as Go's strings.TrimSpace does for the texts the agent meets.
std::string_view trimSpaceSlow(std::string_view s);
inline std::string_view trimSpace(std::string_view s) {
  // Most fields begin and end with a visible ASCII character: nothing to
  // trim, and no call.
  auto visible = [](char c) { return static_cast<unsigned char>(c) - 0x21u < 0x5Eu; };
  if (s.empty() || (visible(s.front()) && visible(s.back()))) return s;
  return trimSpaceSlow(s);
}

// Go's %q: the text in double quotes with \", \\, \n, \t, ... escaped;
// control characters and invalid UTF-8 bytes as \x.. or \u.... escapes.
std::string quote(std::string_view s);

// Go's time.Duration text: "1m30s", "250ms", "2h0m0s", "0s", "1.5µs".
std::string durationText(std::chrono::nanoseconds d);

// Go's time.ParseDuration: "1m30s", "300ms", "-1.5h", "2h45m". Units: ns,
// us (µs), ms, s, m, h. Nothing on malformed input.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s);

std::string toLowerASCII(std::string_view s);
std::string toUpperASCII(std::string_view s);
bool equalFoldASCII(std::string_view a, std::string_view b);

// The pieces joined with `sep` between them (Go's strings.Join).
std::string join(const std::vector<std::string>& pieces, std::string_view sep);

// The text with every control character (C0, DEL, C1) replaced by a blank,
// for values from outside that are typed into single-line fields.
std::string blankControls(std::string_view s);

// Splits at every occurrence of `sep` (a single character); always returns at
// least one piece.
std::vector<std::string_view> split(std::string_view s, char sep);

// The longest start of `s` of at most `most` bytes that does not end inside
// a UTF-8 sequence.
std::string_view cutUTF8(std::string_view s, size_t most);

}  // namespace korvane::base
