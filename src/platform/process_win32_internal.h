// Internal to the Win32 process layer: the quoting of command lines.
// Stateless; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace korvane::platform {

// One command line from the program and its arguments, quoted so that the
// C runtime's and CommandLineToArgvW's parsing gives them back unchanged.
std::wstring buildCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace korvane::platform
