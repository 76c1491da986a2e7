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

#include <functional>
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

// The files beside exePath that hold the new and the previous executable:
// newExeName and oldExeName, except that one equal to the executable's own
// name (an agent installed as "agent.old") becomes that name with ".new" or
// ".old" put before its extension, which no executable's name equals.
std::string newBinaryPath(const std::string& exePath);
std::string oldBinaryPath(const std::string& exePath);

// Whether both paths name one file (not merely one name): a path that is
// the running executable is never removed or renamed away.
bool sameFile(const std::string& a, const std::string& b);

// Checks the new executable, written in full at `staged`, before it takes
// the executable's place.
using StagedCheck = std::function<base::Status(const std::string& staged)>;

// Puts data in place of the executable at exePath (see above), once `check`
// (when given) accepted it. Errors: the new file's write error; the check's
// error; "eski exe adlandırılamadı: ..." when the old one cannot be kept;
// "yeni exe yerleştirilemedi: ..." when the final rename fails. On failure
// the executable at exePath is untouched and the new file is removed.
base::Status swapBinary(std::string_view data, const std::string& exePath,
                        const StagedCheck& check = {});

// Removes the previous executable kept beside exePath unless it is the
// executable itself; errors are ignored.
void removeOldBinary(const std::string& exePath);

// The path of the running executable.
base::Result<std::string> executablePath();

}  // namespace korvane::updater
