// Code points in and out of UTF-8, under the rules the POSIX build's Unicode
// library applies: no overlong forms, no surrogates, nothing past U+10FFFF.
// Used where the Windows build maps text without that library. Stateless;
// thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::base {

// The number of bytes of the code point `s` starts with, stored in `r`; 0
// when `s` does not start with a valid one.
size_t decodeRune(std::string_view s, char32_t& r);

void appendRune(std::string& out, char32_t r);

}  // namespace korvane::base
