// Files that survive a crash or a power cut whole: a replacement is written
// to a temporary beside the file, synced, renamed into place and the folder
// synced, so the path always holds either the old or the new content.
// Error texts name the operation and the path as readFile's do. Stateless;
// thread-safe as far as the files involved are.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::base {

// Makes the creations, renames and removals in `dir` durable.
Status syncDir(const std::string& dir);

// Creates `dir` and its missing parents; every folder made here is
// owner-only. An existing folder is left as it is.
Status makePrivateDirs(const std::string& dir);

// Writes all of `data` to the open descriptor `fd`; "write <path>: ..." on
// failure.
Status writeAllTo(int fd, std::string_view data, std::string_view path);

struct ReplaceOptions {
  // Permissions of the new file.
  unsigned mode = 0600;
  // The temporary's name beside the file. A "*" in it becomes a random
  // text, so that writers never share a temporary; without one the name is
  // fixed and a temporary left by a crash is written over (for files with a
  // single writer).
  std::string tempPattern = ".tmp-*";
};

// Replaces `path` whole with `data`. On failure the temporary is removed and
// the file is as it was.
Status replaceFile(const std::string& path, std::string_view data, const ReplaceOptions& opts = {});

}  // namespace korvane::base
