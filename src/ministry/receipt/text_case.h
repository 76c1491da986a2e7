// Case folding of the texts the form flow compares on the agent's side:
// Unicode lower-casing of the Latin letters Turkish texts carry, and the
// diagnosis-path normalisation behind the name-drift warning. Pure;
// thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::ministry {

// Lower-cases UTF-8 text letter by letter (ASCII, Latin-1, Latin
// Extended-A; "İ" becomes "i", "I" becomes "i"); bytes that are not valid
// UTF-8 are kept as they are.
std::string toLowerUTF8(std::string_view s);

// Every "I", "i", "İ", "ı" becomes "i", other letters are lower-cased; runs
// of white space become one blank, the ends are trimmed, " > " becomes ">".
std::string normDiagPath(std::string_view text);

// Whether two diagnosis paths are the same after normDiagPath.
bool samePath(std::string_view a, std::string_view b);

}  // namespace korvane::ministry
