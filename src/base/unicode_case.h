// Unicode case mapping for comparisons of names from outside: simple
// (one code point to one code point) lower- and upper-casing of UTF-8 text,
// so that "KEDİ" lowers to "kedi" and "ıs" uppers to "IS". Bytes that are
// not valid UTF-8 are kept as they are. Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvane::base {

std::string toLowerUnicode(std::string_view s);
std::string toUpperUnicode(std::string_view s);

}  // namespace korvane::base
