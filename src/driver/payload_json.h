// JSON text of the payload records, with the exact keys and omission rules
// the clinic server expects.
#pragma once

#include <string>

#include "driver/payload.h"

namespace korvane::driver {

// Compact JSON (indent 0) as posted, or indented (replay preview uses 2).
std::string payloadJSON(const Payload& p, int indent = 0);
void appendPayloadJSON(std::string& out, const Payload& p, int indent = 0);

std::string orderJSON(const Order& o);

}  // namespace korvane::driver
