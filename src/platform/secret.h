// Per-user protection of small secrets kept on disk (the reference-lab
// account): bytes that only the same user on the same machine can turn back
// into the original. The Windows build implements it with the Data
// Protection API; the POSIX one with AES-256-GCM under a random key kept in
// the user's private configuration folder. The protected form carries no
// text encoding and is meant to be written to a file as it is.
//
// Thread-safe. Two processes creating the key at the same moment end up with
// one key: the second adopts the first's.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::platform {

// Protects `plain` for the current user; creates the user's key on first
// use. Errors: the key cannot be made or read, the cipher fails.
base::Result<std::string> protectForUser(std::string_view plain);

// Recovers what protectForUser made for this user. Empty input fails with
// "boş veri"; bytes protected for another user or machine, or altered ones,
// fail without revealing anything about the content.
base::Result<std::string> unprotectForUser(std::string_view blob);

// Where the POSIX key lives: $XDG_CONFIG_HOME/korvane/secret.key, else
// ~/.config/korvane/secret.key; empty when neither is known.
std::string userKeyPath();

}  // namespace korvane::platform
