// Windows only: UTF-8 <-> UTF-16 for the wide Win32 calls (paths, command
// lines, process names) and error texts of Win32 error codes in the form of
// osError. Stateless; thread-safe.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::base {

// Invalid UTF-8 becomes U+FFFD; so does a lone surrogate the other way.
std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view utf16);

// The system's text for a Win32 error code, without the trailing line end.
std::string win32ErrorText(unsigned long code);

// "<op> <path>: <system error text>", wrapping ErrNotExist for a missing
// file or folder.
Error win32Error(std::string_view op, std::string_view path, unsigned long code);

}  // namespace korvane::base

#endif
