#include "ministry/find_browser.h"

#include <cstdlib>
#include <filesystem>

#include "platform/browsers.h"
#include "platform/search_path.h"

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
    if (auto found = platform::findOnSearchPath(search.path, name); !found.empty()) return found;
  }
  return "";
}

std::string findBrowser() {
  return findBrowserIn(defaultBrowserSearch());
}

}  // namespace korvane::ministry
