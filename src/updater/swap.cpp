// The helper names both swaps share.
#include "updater/swap.h"
#include "base/text.h"

namespace korvane::updater {

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

std::string helperPath(const std::string& exePath, const char* fixed, const char* kind) {
  const size_t cut = exePath.find_last_of(kSeparators);
  const std::string dir = cut == std::string::npos ? "" : exePath.substr(0, cut + 1);
  const std::string name = exePath.substr(dir.size());
  // File names compare without regard to case where the system does so.
  if (!base::equalFoldASCII(name, fixed)) return dir + fixed;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return dir + name + "." + kind;
  return dir + name.substr(0, dot) + "." + kind + name.substr(dot);
}

}  // namespace

std::string newBinaryPath(const std::string& exePath) {
  return helperPath(exePath, newExeName, "new");
}

std::string oldBinaryPath(const std::string& exePath) {
  return helperPath(exePath, oldExeName, "old");
}

}  // namespace korvane::updater
