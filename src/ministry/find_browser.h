// Finding the browser the ministry session starts: the fixed places of
// Chrome and Edge on Windows, then this platform's own places, then the
// browser names on the search path. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace korvane::ministry {

// Where findBrowser looks, in order; the environment is read by the caller
// so that tests can give their own.
struct BrowserSearch {
  std::vector<std::string> fixedPaths;  // the first that is a regular file wins
  std::vector<std::string> names;       // then the first of these on `path`
  std::string path;  // the search path (PATH), read as platform::findOnSearchPath does
};

// The search of this machine: the Windows paths (LOCALAPPDATA's Chrome
// only when LOCALAPPDATA is set), this platform's browser paths, and
// "google-chrome", "chromium", "chromium-browser", "msedge" on PATH.
BrowserSearch defaultBrowserSearch();

// The executable `search` finds, or empty text.
std::string findBrowserIn(const BrowserSearch& search);

// findBrowserIn(defaultBrowserSearch()).
std::string findBrowser();

}  // namespace korvane::ministry
