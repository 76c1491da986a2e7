// Base64 decoding (standard alphabet, "=" padding) for binary values the
// browser sends as text, such as screenshots. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::cdp {

// The decoded bytes, or nothing when `text` is not valid Base64.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace korvane::cdp
