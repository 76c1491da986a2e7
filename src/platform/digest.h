// SHA-256 of bytes in memory, from the system's cryptography (OpenSSL on
// POSIX, CNG on Windows). Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

}  // namespace korvane::platform
