// Local-time texts in RFC 3339 form, as the server and the console read them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::base {

using SystemTime = std::chrono::system_clock::time_point;

// "2026-03-15T14:30:00+03:00" (whole seconds), in the local time zone.
std::string rfc3339(SystemTime t);

// As rfc3339, with the fraction of the second when it is not zero, trailing
// zeros removed: "2026-03-15T14:30:00.25+03:00".
std::string rfc3339Nano(SystemTime t);

// Reads "2026-03-15T14:30:00+03:00" (a fraction of the second and "Z"
// allowed); nothing for any other text.
std::optional<SystemTime> parseRFC3339(std::string_view s);

}  // namespace korvane::base
