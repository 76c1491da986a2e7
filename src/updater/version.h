// Release version texts as the server writes them ("0.3.33", "v0.4",
// "0.3.32-beta") and their order. Pure functions; thread-safe.
#pragma once

#include <array>
#include <string_view>

namespace korvane::updater {

// Major, minor and patch; 0 for a part that is missing or not a number.
// White space around the text and one leading "v" are ignored; each part
// loses the non-digits at its ends ("32-beta" is 32); the third part keeps
// any further dots, so "1.2.3.4" has patch 0.
std::array<long long, 3> parseVer(std::string_view s);

// Whether version a is newer than b (equal versions are not).
bool newer(std::string_view a, std::string_view b);

}  // namespace korvane::updater
