// The account the agent runs under, as the system names it: the user name on
// POSIX, DOMAIN\user on Windows. Stateless; thread-safe.
#pragma once

#include <string>

namespace korvane::platform {

// Empty when it cannot be read.
std::string currentUserName();

}  // namespace korvane::platform
