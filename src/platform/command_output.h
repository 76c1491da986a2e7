// Running a program briefly for what it prints: a question such as
// "--version" put to an executable before it is trusted. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"

namespace korvane::platform {

// Starts `executable` with `args` (as startChild does, with no input) and
// returns what it wrote to its standard output, at most `most` bytes (the
// rest is read and dropped), once it ended with status 0. A program still
// running after `timeout` is ended; that, a start failure or another exit
// status is an error naming the program.
base::Result<std::string> commandOutput(const std::string& executable,
                                        const std::vector<std::string>& args,
                                        std::chrono::milliseconds timeout, size_t most);

}  // namespace korvane::platform
