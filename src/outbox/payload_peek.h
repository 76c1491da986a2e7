// What the outbox reads of a posted result body without decoding all of
// it: the measured time, for listings and for putting a device's results
// back in the order they were measured. Pure function; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::outbox {

// The top-level "measured_at" text of a result payload's JSON; empty when
// it has none or is not such a payload. Reading stops at that member, so
// the images behind it are never parsed.
std::string measuredAtOf(std::string_view body);

}  // namespace korvane::outbox
