// The reference-lab portal's address: the one place that spells it.
// Immutable.
#pragma once

#include <string>
#include <string_view>

namespace korvane::parslab {

// The ParsLab portal host.
inline constexpr std::string_view portalHost = "portal.parslab.com.tr";

// "https://" + host, without a trailing "/"; portal paths are appended.
inline std::string baseURL() {
  return "https://" + std::string(portalHost);
}

}  // namespace korvane::parslab
