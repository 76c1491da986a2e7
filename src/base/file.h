// Whole-file reading with error texts in the form operators know from the
// agent's logs: "open config.json: no such file or directory".
#pragma once

#include <string>

#include "base/error.h"

namespace korvane::base {

// The file does not exist; wrapped by readFile's error when that is the cause.
inline const Error ErrNotExist = Error::Sentinel("file does not exist");

// "<op> <path>: <system error text in lower case>", wrapping ErrNotExist for
// ENOENT.
Error osError(std::string_view op, std::string_view path, int errnum);

Result<std::string> readFile(const std::string& path);

}  // namespace korvane::base
