// A socket address as the agent's logs write it: "10.0.0.5:5100",
// "[fe80::1]:5100", an IPv4-mapped IPv6 address as plain IPv4. Pure;
// thread-safe. Shared by the platforms' TCP helpers.
#pragma once

#include <string>

struct sockaddr_storage;

namespace korvane::lisclient {

std::string sockaddrText(const sockaddr_storage& ss);

}  // namespace korvane::lisclient
