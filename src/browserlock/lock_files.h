// The file operations under the profile lock and the browser pid list, one
// implementation per system: exclusive creation, a look at a lock file that
// tells one file from another, removing exactly the file looked at, and
// whole-file replacement. Error texts name the operation and the path as
// base::osError's do. Stateless; thread-safe as far as the files are.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::browserlock {

// One look at a file: which file it was, when it was last written, and its
// content (or the error of reading it).
struct FileLook {
  bool statOk = false;  // the identity and time below are known
  uint64_t device = 0;
  uint64_t index = 0;
  std::chrono::system_clock::time_point mtime;
  base::Result<std::string> text = base::fail("okunmadı");
};
FileLook lookAtFile(const std::string& path);

// Creates `path` only when nothing is there, holding `content`: true when
// created, false when something was there. A failed write of the content is
// logged under `tag` and the file kept (it is then unreadable, and cleared
// as such after a while). Errors: "open <path>: ..." when it cannot be
// created for another reason.
base::Result<bool> createNewFile(const std::string& path, std::string_view content,
                                 const std::string& tag);

// Removes the file that `seen` looked at, and only that one: it is first
// moved aside, so a fresh file that another agent created after the look is
// put back rather than deleted. A missing file is no error.
base::Status removeSeenFile(const std::string& path, const FileLook& seen);

// Removes `path`; a missing file is no error. "remove <path>: ..." else.
base::Status removeFileIfPresent(const std::string& path);

// Replaces `path` whole through a temporary beside it, so that a reader
// never sees half of it. "write <path>: ..." on failure (or "open <tmp>:
// ..." when the temporary cannot be made).
base::Status replaceWhole(const std::string& path, const std::string& text);

}  // namespace korvane::browserlock
