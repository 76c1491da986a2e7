// Finding the browser: the same places, in the same order, as the ministry
// assistant's browser.
#include <filesystem>

#include "ministry/find_browser.h"
#include "parslab/session.h"

namespace korvane::parslab {

std::string findBrowser() {
  return ministry::findBrowser();
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

bool isCloudflare(const std::string& title) {
  std::string t;
  for (char c : title)
    t.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  for (const char* mark : {"just a moment", "attention required", "checking your browser"}) {
    if (t.find(mark) != std::string::npos) return true;
  }
  return false;
}

}  // namespace korvane::parslab
