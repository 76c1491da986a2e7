#include "ministry/find_browser.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "platform/browsers.h"

namespace korvane::ministry {

namespace {

bool regularFile(const std::string& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

}  // namespace

BrowserSearch defaultBrowserSearch() {
  BrowserSearch s;
  s.fixedPaths = {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
                  R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)"};
  if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr) {
    s.fixedPaths.push_back(
        (std::filesystem::path(local) / R"(Google\Chrome\Application\chrome.exe)").string());
  }
  s.fixedPaths.push_back(R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)");
  s.fixedPaths.push_back(R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)");
  for (const auto& p : platform::kBrowserPaths)
    s.fixedPaths.push_back(p);
  s.names = {"google-chrome", "chromium", "chromium-browser", "msedge"};
  if (const char* path = std::getenv("PATH"); path != nullptr) s.path = path;
  return s;
}

std::string findBrowserIn(const BrowserSearch& search) {
  for (const auto& p : search.fixedPaths) {
    if (regularFile(p)) return p;
  }
  for (const auto& name : search.names) {
    for (auto dir : base::split(search.path, ':')) {
      if (dir.empty()) dir = ".";
      std::string candidate = (std::filesystem::path(dir) / name).string();
      if (regularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return "";
}

std::string findBrowser() {
  return findBrowserIn(defaultBrowserSearch());
}

}  // namespace korvane::ministry
