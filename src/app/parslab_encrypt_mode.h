// The parslab-encrypt command: reads the reference-lab account file in
// either form (plain JSON written by hand, or already protected) and writes
// it back protected for the current user.
#pragma once

#include <string>

#include "base/error.h"

namespace korvane::app {

// Protects the account file at `path` in place and logs one line naming it.
// The error's text is the fatal line; the password appears in neither.
base::Status runParslabEncrypt(const std::string& path);

}  // namespace korvane::app
