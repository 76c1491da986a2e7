// Finding the browser (the same places, in the same order, as the ministry
// assistant's browser) and telling files from folders.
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

}  // namespace korvane::parslab
