// A guard for JSON read from outside the process. The JSON library parses
// nested arrays and objects recursively, so a document of a hundred thousand
// open brackets overflows the stack; every reader checks the nesting first.
// Pure functions; thread-safe.
#pragma once

#include <string_view>

namespace korvane::base {

// Deeper than any document the agent reads legitimately.
inline constexpr int MaxJSONDepth = 64;

// The message for a document that fails the check.
inline constexpr std::string_view JSONTooDeepText = "JSON çok derin iç içe (en fazla 64 düzey)";

// False when arrays and objects in `text` nest deeper than `maxDepth`.
// Brackets inside strings do not count. The text need not be valid JSON:
// the parser still judges it afterwards.
bool jsonDepthWithin(std::string_view text, int maxDepth = MaxJSONDepth);

}  // namespace korvane::base
