// Standard Base64 (RFC 4648 section 4) with "=" padding. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::base {

std::string encodeBase64(std::string_view data);

}  // namespace korvane::base
