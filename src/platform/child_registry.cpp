#include <unordered_set>

#include "platform/process_posix_internal.h"

namespace korvane::platform {
namespace {

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

std::unordered_set<Pid>& registry() {
  static std::unordered_set<Pid> pids;
  return pids;
}

}  // namespace

std::unique_lock<std::mutex> lockChildRegistry() {
  return std::unique_lock<std::mutex>(registryMutex());
}

void registerChildLocked(Pid pid) {
  registry().insert(pid);
}
void unregisterChildLocked(Pid pid) {
  registry().erase(pid);
}
bool isRegisteredChildLocked(Pid pid) {
  return registry().contains(pid);
}

}  // namespace korvane::platform
