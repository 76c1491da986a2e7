#include "platform/search_path.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win32_text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <vector>

#include "base/text.h"

namespace korvane::platform {

namespace {

#ifdef _WIN32

constexpr char kFolderEnd = '\\';

// The folders between ';', double quotes taken out; a ';' between quotes is
// part of its folder.
std::vector<std::string> folders(std::string_view searchPath) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : searchPath) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

bool isProgram(const std::string& path) {
  DWORD attrs = GetFileAttributesW(base::toWide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string programFile(const std::string& name) {
  return name.find('.') == std::string::npos ? name + ".exe" : name;
}

#else

constexpr char kFolderEnd = '/';

std::vector<std::string> folders(std::string_view searchPath) {
  std::vector<std::string> out;
  for (auto dir : base::split(searchPath, ':'))
    out.emplace_back(dir);
  return out;
}

bool isProgram(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string programFile(const std::string& name) {
  return name;
}

#endif

}  // namespace

std::string findOnSearchPath(std::string_view searchPath, const std::string& name) {
  const std::string file = programFile(name);
  for (std::string candidate : folders(searchPath)) {
    if (candidate.empty()) continue;
    if (candidate.back() != kFolderEnd && candidate.back() != '/') candidate += kFolderEnd;
    candidate += file;
    if (isProgram(candidate)) return candidate;
  }
  return "";
}

}  // namespace korvane::platform
