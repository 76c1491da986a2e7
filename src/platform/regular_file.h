// Reading a file that must be an ordinary file of its own: a symbolic link
// (a reparse point on Windows), a folder, a device or a pipe at the path is
// refused rather than followed or waited on. For files whose name comes from
// a folder others may write to (browser downloads). Stateless; thread-safe.
#pragma once

#include <string>

#include "base/error.h"

namespace korvane::platform {

// The whole content of the regular file at `path`. Errors read as
// base::osError's ("open <path>: ..."); anything but a regular file fails
// with "open <path>: invalid argument".
base::Result<std::string> readRegularFile(const std::string& path);

}  // namespace korvane::platform
