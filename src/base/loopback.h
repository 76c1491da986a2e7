// Loopback addresses and names, for the places that let something through
// only when it stays on this machine. Pure functions; thread-safe.
#pragma once

#include <string_view>

namespace korvane::base {

// True for "localhost" (exactly) and loopback IP addresses (127.0.0.0/8,
// ::1, and IPv4 loopback written as an IPv6-mapped address). IPv6 addresses
// come without square brackets.
bool loopbackHost(std::string_view host);

}  // namespace korvane::base
