#include <pwd.h>
#include <unistd.h>

#include "platform/user.h"

namespace korvane::platform {

std::string currentUserName() {
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

}  // namespace korvane::platform
