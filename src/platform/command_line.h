// Quoting of one argument for a Windows command line, so that the C
// runtime's and CommandLineToArgvW's parsing give it back unchanged. Pure
// and built on every platform: the texts that end up on a Windows command
// line (the elevation command among them) are made and tested everywhere.
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// The argument as is when it is not empty and holds no blank, tab, line
// break or quote; otherwise in quotes, with each quote escaped by a
// backslash and the backslashes before a quote (and before the closing
// quote) doubled.
std::string quoteWindowsArg(std::string_view arg);

}  // namespace korvane::platform
