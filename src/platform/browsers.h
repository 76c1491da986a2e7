// The executable names under which the Chromium-based browsers the agent
// drives run on this platform, as listProcesses reports them. Compare them
// ignoring letter case.
#pragma once

#include <string>
#include <vector>

namespace korvane::platform {

#ifdef _WIN32

// Chrome and Edge as a Windows process snapshot names them.
inline const std::vector<std::string> kBrowserExeNames = {"chrome.exe", "msedge.exe"};

// The Windows places of Chrome and Edge are the browser search's own fixed
// paths; nothing is added to them here.
inline const std::vector<std::string> kBrowserPaths = {};

#else

// Debian's Chromium runs as "chromium", Chrome as "chrome" (started through
// "google-chrome"), Edge as "msedge".
inline const std::vector<std::string> kBrowserExeNames = {"chromium", "chrome", "google-chrome",
                                                          "msedge"};

// Where the browsers are installed on this platform, most preferred first:
// Debian's Chromium binary itself (its /usr/bin/chromium is a shell wrapper
// that adds switches of its own), then Chrome and Edge.
inline const std::vector<std::string> kBrowserPaths = {
    "/usr/lib/chromium/chromium", "/opt/google/chrome/chrome", "/opt/microsoft/msedge/msedge"};

#endif

}  // namespace korvane::platform
