#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/text.h"
#include "procguard/procguard.h"

namespace korvane::procguard {
namespace {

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
