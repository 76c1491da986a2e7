// The order response (ORR^O02) an analyzer receives for its order query, and
// the recognition of such queries. Pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "driver/payload.h"

namespace korvane::driver {

inline constexpr char mllpVT = 11;
inline constexpr char mllpFS = 28;
inline constexpr char mllpCR = 13;

// The query's ids when raw is an order query, else nullopt.
std::optional<OrderQuery> orderQueryID(std::string_view raw);

// The framed ORR^O02 answering query `msgID`, stamped with `now` in local
// time. With an order it carries the sample, names and species; without
// one it is a refusal (MSA "AR"). A sample id holding HL7 delimiters or
// line ends is written with HL7 escape sequences (\F\, \S\, \X0D\, ...).
std::string buildOrderResponse(std::string_view msgID, std::string_view deviceTime,
                               const std::optional<Order>& order,
                               std::chrono::system_clock::time_point now);

// A name made safe for an HL7 field: separators, escape characters, line
// ends and MLLP framing bytes become spaces, then white space is trimmed.
std::string sanitize(std::string_view s);

// The analyzer's species code and label for an order's species text
// ("kedi", "Dog", "KÖPEK", ...), or nullopt when it has none.
struct MindraySpecies {
  std::string_view code;
  std::string_view label;
};
std::optional<MindraySpecies> mindraySpeciesIndex(std::string_view species);

// 0x0B, text, 0x1C, 0x0D.
std::string wrapMLLP(std::string_view text);

}  // namespace korvane::driver
