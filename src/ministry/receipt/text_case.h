// The diagnosis-path normalisation behind the name-drift warning (plain
// lower-casing is base::toLowerUnicode). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::ministry {

// Every "I", "i", "İ", "ı" becomes "i", other letters are lower-cased; runs
// of white space become one blank, the ends are trimmed, " > " becomes ">".
std::string normDiagPath(std::string_view text);

// Lower-cased with "I", "İ", "ı" and "i" all as "i", for comparing names
// and codes without regard to case (the ministry and the clinic do not agree
// on the dotted and dotless letters). Not trimmed.
std::string foldCase(std::string_view text);

// foldCase with runs of white space as one blank and the ends trimmed: a
// product's name as the stock list and the form show it.
std::string normName(std::string_view text);
bool sameProductName(std::string_view a, std::string_view b);

// A free text for a single-line field: control characters (line breaks,
// tabs) as blanks, the ends trimmed.
std::string oneLine(std::string_view text);

// Whether two diagnosis paths are the same after normDiagPath.
bool samePath(std::string_view a, std::string_view b);

}  // namespace korvane::ministry
