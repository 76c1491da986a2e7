// SHA-256 of a file's contents, for checking downloads before anything runs
// them. Thread-safe.
#pragma once

#include <string>

#include "base/error.h"

namespace korvane::discovery {

// The digest of the file at path as 64 lower-case hexadecimal digits.
base::Result<std::string> sha256File(const std::string& path);

}  // namespace korvane::discovery
