// Folders only the agent may use: the browser downloads the clinic's stock
// lists into one, and the agent takes any new file there as the export. A
// folder of a fixed name in the shared temporary directory could be made
// first by another local user (open to all, a link, a file); so each use
// gets a fresh folder, and a folder is checked before it is trusted.
// Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::base {

// A new folder in the system's temporary directory, named `prefix`, "-" and
// a random part, made owner-only; its path.
Result<std::string> makePrivateTempDir(std::string_view prefix);

// Success when `dir` is a folder itself (not a link to one), owned by the
// agent's user and open to nobody else (0700). Errors say which fails.
// Windows: a folder that is not a reparse point (the user's temporary
// directory and the profile carry owner-only access lists).
Status checkPrivateDir(const std::string& dir);

}  // namespace korvane::base
