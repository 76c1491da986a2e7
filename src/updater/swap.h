// Putting a verified release in place of the running executable, and
// tidying up after it. Stateless functions; one update runs at a time (the
// Manager sees to that).
//
// Windows lets a running executable be renamed but not replaced, so there
// the old file is renamed to "agent.old.exe" and the new one renamed in;
// between the two renames nothing is at the path. Here a running file can
// be replaced, and the swap never leaves the path empty: the new file is
// written and synced as "agent.new" beside the old one, the old one is kept
// as "agent.old" by a second name (a hard link), and the new file is moved
// over the executable's path in one rename. A crash at any moment leaves a
// whole executable at the path, either the old or the new one.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::updater {

#ifdef _WIN32
inline constexpr const char* newExeName = "agent.new.exe";
inline constexpr const char* oldExeName = "agent.old.exe";
#else
inline constexpr const char* newExeName = "agent.new";
inline constexpr const char* oldExeName = "agent.old";
#endif

// Puts data in place of the executable at exePath (see above). Errors: the
// new file's write error; "eski exe adlandırılamadı: ..." when the old one
// cannot be kept; "yeni exe yerleştirilemedi: ..." when the final rename
// fails. On failure the executable at exePath is untouched and the new file
// is removed.
base::Status swapBinary(std::string_view data, const std::string& exePath);

// Removes the previous executable kept beside exePath; errors are ignored.
void removeOldBinary(const std::string& exePath);

// The path of the running executable.
base::Result<std::string> executablePath();

}  // namespace korvane::updater
