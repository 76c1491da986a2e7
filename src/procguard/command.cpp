#ifdef _WIN32
#include <windows.h>

#include "base/win32_text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>

#include "base/text.h"
#include "procguard/procguard.h"

namespace korvane::procguard {
namespace {

#ifdef _WIN32

bool isFile(const std::string& path) {
  DWORD attrs = GetFileAttributesW(base::toWide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// The folders of PATH in order, each tried with the program's own name when
// it has an extension and then with every extension of PATHEXT. The current
// folder is not searched: a program dropped there must not be started.
std::string lookPath(const std::string& program) {
  if (program.find_first_of("/\\:") != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return program;
  const char* pathext = std::getenv("PATHEXT");
  std::string exts = pathext != nullptr && *pathext != 0 ? pathext : ".COM;.EXE;.BAT;.CMD";
  bool hasExt = program.find('.') != std::string::npos;
  for (auto dir : base::split(path, ';')) {
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
      dir = dir.substr(1, dir.size() - 2);
    if (dir.empty()) continue;
    std::string stem = std::string(dir) + "\\" + program;
    if (hasExt && isFile(stem)) return stem;
    for (auto ext : base::split(exts, ';')) {
      if (!ext.empty() && isFile(stem + std::string(ext))) return stem + std::string(ext);
    }
  }
  return program;
}

#else

std::string lookPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return program;
  for (auto dir : base::split(path, ':')) {
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  // Left as it is: starting it reports that it does not exist.
  return program;
}

#endif

}  // namespace

base::Result<Pid> Command::Start() const {
  return detached ? platform::startDetached(spec) : platform::startChild(spec);
}

Command MakeCommand(const std::string& program, std::vector<std::string> args) {
  Command cmd;
  cmd.spec.executable = lookPath(program);
  cmd.spec.args = std::move(args);
  return cmd;
}

Command Detached(const std::string& program, std::vector<std::string> args) {
  return Detach(MakeCommand(program, std::move(args)));
}

Command Detach(Command cmd) {
  cmd.detached = true;
  return cmd;
}

}  // namespace korvane::procguard
