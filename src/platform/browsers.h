// The executable names under which the Chromium-based browsers the agent
// drives run on this platform, as listProcesses reports them. Compare them
// ignoring letter case.
#pragma once

#include <string>
#include <vector>

namespace korvane::platform {

// Debian's Chromium runs as "chromium", Chrome as "chrome" (started through
// "google-chrome"), Edge as "msedge".
inline const std::vector<std::string> kBrowserExeNames = {"chromium", "chrome", "google-chrome",
                                                          "msedge"};

// Where the browsers are installed on this platform, most preferred first:
// Debian's Chromium binary itself (its /usr/bin/chromium is a shell wrapper
// that adds switches of its own), then Chrome and Edge.
inline const std::vector<std::string> kBrowserPaths = {
    "/usr/lib/chromium/chromium", "/opt/google/chrome/chrome", "/opt/microsoft/msedge/msedge"};

}  // namespace korvane::platform
