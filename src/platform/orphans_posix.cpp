// Adopting and reaping orphaned descendants (Linux child subreaper).
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/process_posix_internal.h"

namespace korvane::platform {
namespace {

constexpr auto kReapEvery = std::chrono::seconds(2);

std::vector<Pid> endedChildren() {
  std::vector<Pid> out;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return out;
  Pid self = currentPid();
  while (dirent* e = readdir(dir)) {
    Pid pid = 0;
    std::string_view name(e->d_name);
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
    auto st = readStat(pid);
    if (st && st->ppid == self && st->state == 'Z') out.push_back(pid);
  }
  closedir(dir);
  return out;
}

}  // namespace

std::vector<Pid> reapAdopted() {
  std::vector<Pid> reaped;
  for (Pid pid : endedChildren()) {
    auto guard = lockChildRegistry();
    if (isRegisteredChildLocked(pid)) continue;  // waitChild's to collect
    int status = 0;
    if (waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == static_cast<pid_t>(pid)) {
      reaped.push_back(pid);
    }
  }
  return reaped;
}

base::Status adoptOrphans() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    int e = errno;
    std::string text(strerror(e));
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
      text[0] = static_cast<char>(text[0] + 32);
    return base::fail(fmt::format("prctl PR_SET_CHILD_SUBREAPER: {}", text));
  }
  static std::once_flag started;
  std::call_once(started, [] {
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(kReapEvery);
        reapAdopted();
      }
    }).detach();
  });
  return base::ok();
}

}  // namespace korvane::platform
