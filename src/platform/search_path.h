// Finding a program on a search path (PATH's value) the way this system's
// command interpreter does. On POSIX the folders are separated by ':', an
// empty one is skipped (the current folder is never searched) and only an
// executable regular file counts. On Windows they are separated by ';' outside
// double quotes, the quotes themselves are dropped, a name without extension is
// tried with ".exe" and any regular file counts. Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// The path of the first match of `name` in the folders of `searchPath`, or
// empty text when there is none.
std::string findOnSearchPath(std::string_view searchPath, const std::string& name);

}  // namespace korvane::platform
